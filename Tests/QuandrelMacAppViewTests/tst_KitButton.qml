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
}
