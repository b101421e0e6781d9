import QtQuick
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "KitGlyphs"
    width: 600
    height: 300
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: pageComponent
        Item {
            property alias icons: icons
            property alias button: button
            anchors.fill: parent
            Flow {
                id: icons
                width: parent.width
                Repeater {
                    model: TessalyKit.iconNames
                    TessalyWorkspaceIcon { required property string modelData; name: modelData; size: 24 }
                }
                Symbol { name: "checkmark.circle.fill"; size: 16 }
            }
            TessalyButton { id: button; y: 200; text: "Press"; minimumHeight: 32 }
        }
    }

    function test_pressingAButtonRepaintsNoGlyph() {
        const page = createTemporaryObject(pageComponent, testCase)
        const glyphs = []
        for (let i = 0; i < page.icons.children.length; ++i) {
            if (page.icons.children[i].paints !== undefined)
                glyphs.push(page.icons.children[i])
        }
        compare(glyphs.length, 18)
        tryVerify(() => glyphs.every(glyph => glyph.paints() > 0), 5000)
        waitForRendering(page)
        const before = TessalyKit.glyphPaintCount()
        mousePress(page.button)
        waitForRendering(page)
        mouseRelease(page.button)
        waitForRendering(page)
        compare(TessalyKit.glyphPaintCount(), before)
        // A colour change repaints the one glyph.
        glyphs[0].color = "red"
        tryVerify(() => TessalyKit.glyphPaintCount() === before + 1, 5000)
    }

    function test_iconsAreHiddenFromAccessibility() {
        const page = createTemporaryObject(pageComponent, testCase)
        compare(page.icons.children[0].Accessible.ignored, true)
    }
}
