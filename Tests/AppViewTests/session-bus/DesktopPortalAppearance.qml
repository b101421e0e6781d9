import QtQuick
import QtQuick.Window
import QtTest
import Quandrel.Kit

// Run on a private session bus with a fake desktop portal (see CMakeLists.txt).
TestCase {
    id: testCase
    name: "DesktopPortalAppearance"
    when: windowShown

    Component {
        id: windowComponent
        Window {
            property alias swatch: swatch
            width: 100; height: 100
            visible: true
            Rectangle {
                id: swatch
                anchors.fill: parent
                color: TessalyTokens.canvas
            }
        }
    }

    function test_thePortalSwitchesOpenWindowsBetweenLightAndDark() {
        verify(fakePortal !== null, "run through scripts/run-with-session-bus")
        compare(fakePortal.failure(), "")
        const following = createTemporaryObject(windowComponent, testCase)
        const alwaysLight = createTemporaryObject(windowComponent, testCase)
        alwaysLight.TessalyTokens.appearance = TessalyTokens.Light

        fakePortal.setColorScheme(1)
        tryCompare(TessalyDesktop, "dark", true, 20000)
        compare(following.swatch.color, "#15201d")
        compare(alwaysLight.swatch.color, "#f4f7f6")

        fakePortal.setColorScheme(2)
        tryCompare(following.swatch, "color", "#f4f7f6", 20000)

        fakePortal.setEnableAnimations(false)
        tryCompare(TessalyDesktop, "reduceMotion", true, 20000)
        compare(following.swatch.TessalyTokens.reduceMotion, true)
    }
}
