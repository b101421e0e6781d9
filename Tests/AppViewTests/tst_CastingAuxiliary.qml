import QtQuick
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "CameraPurposePickerAndApprovalBody"
    width: 500
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    function value(canUseVirtual, direct) {
        return { shown: true, header: "How would you like to use this video?", nextStep: direct ? "watch" : "virtual",
                 unavailable: canUseVirtual ? undefined : "Virtual camera is unavailable.",
                 options: [
                     { direct: true, title: "Watch here", detail: "Open a window.",
                       symbol: "play.rectangle",
                       identifier: "camera.purpose.watch", enabled: true, selected: direct },
                     { direct: false, title: "Use in a meeting app", detail: "Choose the camera.",
                       symbol: "video",
                       identifier: "camera.purpose.virtual", enabled: canUseVirtual, selected: !direct } ] }
    }

    Component {
        id: pickerComponent
        CameraPurposePicker {
            property var choices: []
            width: 400
            onChosen: direct => choices.push(direct)
        }
    }
    Component {
        id: bodyComponent
        CastingApprovalBody {
            property alias blockHeight: block.height
            width: 300
            maxHeight: 290
            contentData: [ Rectangle { id: block; width: 300; height: 120 } ]
        }
    }

    function test_hiddenUntilChoosingIsOpen() {
        const picker = createTemporaryObject(pickerComponent, testCase)
        verify(!picker.visible)
        compare(picker.height, 0)
    }

    function test_rowsMarksAndTaps() {
        const picker = createTemporaryObject(pickerComponent, testCase, { presentation: value(false, true) })
        verify(picker.visible)
        const watch = findChild(picker, "camera.purpose.watch")
        const virt = findChild(picker, "camera.purpose.virtual")
        verify(watch && virt)
        compare(virt.opacity, 0.5)
        verify(!virt.enabled)
        compare(findChild(picker, "camera.purpose.watch.mark").name, "checkmark.circle.fill")
        compare(findChild(picker, "camera.purpose.virtual.mark").name, "circle")
        verify(findChild(picker, "camera.purpose.unavailable").visible)
        mouseClick(virt)
        compare(picker.choices.length, 0)
        mouseClick(watch)
        compare(picker.choices, [true])

        picker.presentation = value(true, false)
        compare(findChild(picker, "camera.purpose.virtual.mark").name, "checkmark.circle.fill")
        compare(findChild(picker, "camera.purpose.next").text, "virtual")
        verify(!findChild(picker, "camera.purpose.unavailable").visible)
        mouseClick(findChild(picker, "camera.purpose.virtual"))
        compare(picker.choices, [true, false])
    }

    function test_approvalBodyFollowsItsContentUpToTheLimit() {
        const body = createTemporaryObject(bodyComponent, testCase)
        tryCompare(body, "height", 120)
        verify(!body.scrolls)
        body.blockHeight = 500
        tryCompare(body, "height", 290)
        verify(body.scrolls)
    }
}
