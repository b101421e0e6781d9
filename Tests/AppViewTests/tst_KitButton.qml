import QtQuick
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "TessalyButton"
    width: 400
    height: 300
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: buttonComponent
        TessalyButton {
            property int clicks: 0
            x: 20; y: 20
            width: 200
            text: "Allow"
            role: "primary"
            minimumHeight: 40
            onClicked: clicks += 1
        }
    }

    function test_theRoundedAreaPaddingIncludedTakesClicks() {
        const button = createTemporaryObject(buttonComponent, testCase)
        compare(button.height, 40)
        compare(button.look.horizontalPadding, 16)
        // In the left padding, well away from the label.
        mouseClick(button, 4, 20)
        compare(button.clicks, 1)
        // Inside the corner square but outside its circle (radius 12).
        mouseClick(button, 1, 1)
        mouseClick(button, button.width - 1, button.height - 1)
        compare(button.clicks, 1)
        // Inside the rounded corner.
        mouseClick(button, 5, 6)
        compare(button.clicks, 2)
    }

    function test_pressedDarkensAndDisabledFades() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const rest = button.look.fill
        compare(button.look.text, Qt.rgba(1, 1, 1, 1))
        mousePress(button, 100, 20)
        tryVerify(() => button.down)
        fuzzyCompare(button.look.fill.r, rest.r - 0.06, 0.01)
        fuzzyCompare(button.look.text.g, 0.94, 0.01)
        mouseRelease(button, 100, 20)
        compare(button.look.fill, rest)
        button.enabled = false
        compare(button.opacity, 0.42)
        compare(button.look.fill, rest)
    }

    function test_tallButtonsPadAndWrap() {
        const button = createTemporaryObject(buttonComponent, testCase,
            { minimumHeight: 42, width: 120, text: "Allow this device to share its screen" })
        compare(button.look.horizontalPadding, 18)
        compare(button.look.verticalPadding, 8)
        verify(button.heightForWidth(120) > 42)
        const compact = createTemporaryObject(buttonComponent, testCase,
            { minimumHeight: 35.9, width: 120, text: "Allow this device to share its screen" })
        compare(compact.heightForWidth(120), compact.implicitHeight)
    }

    Component {
        id: hugging
        Row {
            property alias button: inner
            property alias label: plain
            x: 20; y: 20
            TessalyButton { id: inner; text: "Allow"; role: "primary" }
            // The same words in the same font, unpadded.
            Text {
                id: plain
                visible: false
                text: inner.text
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.label
                font.weight: Font.DemiBold
            }
        }
    }

    // Drawn at their natural size: the label plus the padding of the height, once.
    function test_drawnSizeIsTheLabelPlusOnePadding_data() {
        return [
            { tag: "40 hugging", minimumHeight: 40, side: 16, height: 40 },
            { tag: "36 hugging", minimumHeight: 36, side: 16, height: 36 },
            { tag: "32 hugging", minimumHeight: 32, side: 16, height: 32 },
            { tag: "42 hugging", minimumHeight: 42, side: 18, height: 42 },
            { tag: "48 hugging", minimumHeight: 48, side: 18, height: 48 },
        ]
    }
    function test_drawnSizeIsTheLabelPlusOnePadding(data) {
        const row = createTemporaryObject(hugging, testCase)
        row.button.minimumHeight = data.minimumHeight
        waitForRendering(row)
        fuzzyCompare(row.button.width, row.label.implicitWidth + 2 * data.side, 1)
        compare(row.button.height, data.height)
        // The label sits in the middle of the drawn button.
        const label = row.button.contentItem
        fuzzyCompare(label.x + label.width / 2, row.button.width / 2, 1)
        fuzzyCompare(label.y + label.height / 2, row.button.height / 2, 1)
    }

    function test_aFillingButtonWrapsToTwoLinesWithinItsPadding_data() {
        return [
            { tag: "40", minimumHeight: 40, side: 16, vertical: 0 },
            { tag: "42", minimumHeight: 42, side: 18, vertical: 8 },
        ]
    }
    function test_aFillingButtonWrapsToTwoLinesWithinItsPadding(data) {
        const row = createTemporaryObject(hugging, testCase)
        const button = row.button
        button.text = "Allow this device to share"
        button.minimumHeight = data.minimumHeight
        button.fillsWidth = true
        row.label.text = "Allow this device"
        // Narrower than the label on one line, wider than its longer half.
        const width = row.label.implicitWidth + 2 * data.side + 4
        const height = button.heightForWidth(width)
        fuzzyCompare(height, Math.max(data.minimumHeight, 2 * row.label.implicitHeight + 2 * data.vertical), 3)
        button.width = width
        button.height = height
        waitForRendering(row)
        compare(button.contentItem.lineCount, 2)
        verify(button.contentItem.contentHeight <= height - 2 * data.vertical + 0.5)
    }

    Component {
        id: focusRow
        Row {
            property alias first: one
            property alias second: two
            property alias card: choice
            x: 20; y: 20
            spacing: 12
            TessalyButton { id: one; text: "Allow" }
            TessalyButton { id: two; text: "Deny"; role: "secondary" }
            TessalyChoiceCard { id: choice; title: "Watch here"; width: 200 }
        }
    }

    function markOf(control) {
        for (let i = 0; i < control.children.length; ++i) {
            if (control.children[i].objectName === "kit.focusMark")
                return control.children[i]
        }
        return null
    }

    // Tab shows the mark on the control it reaches; a click gives the focus without one.
    function test_theFocusMarkShowsForKeyboardFocusOnly_data() {
        return [
            { tag: "light", appearance: TessalyTokens.Light },
            { tag: "dark", appearance: TessalyTokens.Dark },
        ]
    }
    function test_theFocusMarkShowsForKeyboardFocusOnly(data) {
        testCase.TessalyTokens.appearance = data.appearance
        const row = createTemporaryObject(focusRow, testCase)
        waitForRendering(row)
        const controls = [row.first, row.second, row.card]
        for (const control of controls)
            verify(markOf(control) !== null && !markOf(control).visible, "no mark before the keyboard moves")
        row.first.forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < controls.length; ++i) {
            const mark = markOf(controls[i])
            tryVerify(() => mark.visible, 2000, "Tab reached control " + i)
            compare(mark.border.color, testCase.TessalyTokens.focus)
            // Outside the control, so its own border and fill stay readable.
            verify(mark.width > controls[i].width && mark.height > controls[i].height)
            for (let j = 0; j < controls.length; ++j) {
                if (j !== i)
                    verify(!markOf(controls[j]).visible)
            }
            keyClick(Qt.Key_Tab)
        }
        mouseClick(row.second)
        verify(row.second.activeFocus)
        verify(!markOf(row.second).visible, "a click shows no mark")
        testCase.TessalyTokens.appearance = TessalyTokens.Light
    }
}
