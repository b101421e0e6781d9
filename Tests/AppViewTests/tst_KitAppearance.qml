import QtQuick
import QtQuick.Window
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "KitAppearance"
    width: 300
    height: 200
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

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
                border.color: CommercialStyle.cardBorder
            }
        }
    }
    Component {
        id: revealComponent
        FirstFrameReveal {
            width: 10; height: 10
            reduceMotion: false
        }
    }

    function test_eachWindowDrawsInItsOwnAppearance() {
        const light = createTemporaryObject(windowComponent, testCase)
        light.TessalyTokens.appearance = TessalyTokens.Light
        const dark = createTemporaryObject(windowComponent, testCase)
        dark.TessalyTokens.appearance = TessalyTokens.Dark
        compare(light.swatch.color, "#f4f7f6")
        compare(dark.swatch.color, "#15201d")
        fuzzyCompare(dark.swatch.border.color.a, 0.42, 0.01)
        // Switching redraws the open window in place.
        dark.TessalyTokens.appearance = TessalyTokens.Light
        compare(dark.swatch.color, "#f4f7f6")
    }

    function test_anItemSubtreeMayDrawInItsOwnAppearance() {
        const window = createTemporaryObject(windowComponent, testCase)
        window.TessalyTokens.appearance = TessalyTokens.Light
        window.swatch.TessalyTokens.appearance = TessalyTokens.Dark
        compare(window.swatch.color, "#15201d")
        window.swatch.TessalyTokens.appearance = TessalyTokens.System
        compare(window.swatch.color, "#f4f7f6")
    }

    function test_firstFrameRevealEasesBothWays() {
        const reveal = createTemporaryObject(revealComponent, testCase)
        compare(reveal.opacity, 0.96)
        reveal.active = true
        // Eases: not there at once, there within the curve's time.
        verify(reveal.opacity < 1)
        tryCompare(reveal, "opacity", 1, 3000)
        reveal.active = false
        tryCompare(reveal, "opacity", 0.96, 3000)
        reveal.reduceMotion = true
        compare(reveal.opacity, 1)
        reveal.active = true
        reveal.active = false
        compare(reveal.opacity, 1)
    }

    function test_theKitFontsAreRegistered() {
        const families = Qt.fontFamilies()
        verify(families.indexOf(TessalyKit.fontFamily) >= 0, "Inter")
        verify(families.indexOf(TessalyKit.monoFamily) >= 0, "JetBrains Mono")
        compare(Qt.application.font.family, TessalyKit.fontFamily)
    }
}
