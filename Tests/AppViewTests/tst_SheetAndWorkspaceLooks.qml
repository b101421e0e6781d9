import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

// Sizes, colours and identifiers of the sheet buttons, the request's device summary,
// the workspace card, the focused frame and the full-screen bar, in both appearances.
TestCase {
    id: testCase
    name: "SheetAndWorkspaceLooks"
    width: 900
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: buttonComponent
        SheetButton {}
    }
    Component {
        id: summaryComponent
        RequestDeviceSummary {
            width: 532
            peerName: "Desk Mac"
            detail: "Allowed · waiting for confirmation"
            icon: ({ symbol: "macbook", tile: 46, symbolSize: 23, cornerRadius: 8 })
        }
    }
    Component {
        id: cardComponent
        WorkspaceCard {
            width: 560
            title: "Connection status"
            Text {
                objectName: "card.detail"
                width: parent ? parent.width : 0
                text: "Confirming the device role for this connection."
                color: TessalyTokens.muted
            }
        }
    }
    Component {
        id: frameComponent
        HomeFocusedMessageFrame {
            width: 900
            height: 500
            Text { text: "Short message" }
        }
    }
    Component {
        id: fullscreenComponent
        ClientFullscreenViewer {
            width: 900
            height: 600
            value: ({ peerChip: { title: "Anna → This computer · Viewer", symbol: "display" },
                      displayedChip: { title: "Screen displayed", symbol: "circle.fill" },
                      exitTitle: "Exit full screen", moreTitle: "More", endTitle: "End connection",
                      stopTitle: "Stop screen" })
        }
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function withAppearance(item, dark) {
        item.TessalyTokens.appearance = dark ? TessalyTokens.Dark : TessalyTokens.Light
        return item
    }

    // From 36 points up a label too long for the button wraps and the button grows; below, it keeps one line.
    function test_sheetButtonsWrapLongLabelsFrom36Up_data() {
        return [
            { tag: "primary 40", style: "primary", height: 40, wraps: true },
            { tag: "destructive 42", style: "destructive", height: 42, wraps: true },
            { tag: "file 42", style: "filePrimary", height: 42, wraps: true },
            { tag: "bordered 32", style: "bordered", height: 32, wraps: false },
            { tag: "banner 28", style: "smallPlain", height: 28, wraps: false },
        ]
    }
    function test_sheetButtonsWrapLongLabelsFrom36Up(data) {
        const longTitle = "Verbindung zum anderen Gerät jetzt beenden und alle geteilten Dateien schließen"
        const button = createTemporaryObject(buttonComponent, testCase,
            { width: 160, model: { action: "a", title: longTitle, style: data.style } })
        const label = button.contentItem
        if (data.wraps) {
            verify(button.height > data.height, "grows: " + button.height)
            verify(label.lineCount > 1, "wraps onto several lines")
            verify(!label.truncated, "nothing is cut")
            verify(button.height >= label.contentHeight, "as tall as its label")
        } else {
            compare(button.height, data.height)
            verify(label.truncated, "one elided line")
        }
        // A short label keeps the style's height.
        button.model = { action: "a", title: "OK", style: data.style }
        compare(button.height, data.height)
    }

    // In a container, the button grows no wider than the room offered and wraps there.
    function test_sheetButtonStaysInsideItsContainer() {
        const button = createTemporaryObject(buttonComponent, testCase,
            { widthLimit: 200, model: { action: "a", title: "Open the folder that holds every received file", style: "filePrimary" } })
        compare(button.width, 200)
        verify(button.contentItem.lineCount > 1)
        verify(button.height > 42)
    }

    // The home's computer tile at 46: radius 8, the symbol at half the side, medium, accent on soft accent.
    function test_requestDeviceSummaryUsesTheComputerTile_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_requestDeviceSummaryUsesTheComputerTile(data) {
        const summary = withAppearance(createTemporaryObject(summaryComponent, testCase), data.dark)
        const tile = findByName(summary, "requestSheet.deviceTile")
        verify(tile)
        compare(tile.width, 46)
        compare(tile.height, 46)
        compare(tile.radius, 8)
        compare(tile.color, summary.CommercialStyle.accentSoft)
        const symbol = tile.children[0]
        compare(symbol.symbol, "macbook")
        compare(symbol.size, 23)
        compare(symbol.weight, Font.Medium)
        compare(symbol.color, summary.CommercialStyle.accent)
        compare(tile.x, 12)
    }

    // The studio's surface and border whatever the appearance; the badge, the title and
    // the content follow the appearance.
    function test_workspaceCardKeepsTheStudioColours_data() {
        return [
            { tag: "light", dark: false, accent: "#0e7c68", accentSoft: "#e4f4ef" },
            { tag: "dark", dark: true, accent: "#119a82", accentSoft: "#1b4840" },
        ]
    }
    function test_workspaceCardKeepsTheStudioColours(data) {
        const card = createTemporaryObject(cardComponent, testCase)
        testCase.TessalyTokens.appearance = data.dark ? TessalyTokens.Dark : TessalyTokens.Light
        compare(card.color, "#fffffe")
        compare(card.border.color, "#dce4dc")
        compare(card.border.width, 1)
        compare(card.radius, 12)
        compare(card.TessalyTokens.dark, data.dark)
        const badge = findByName(card, "workspaceCard.badge")
        compare(badge.width, 28)
        compare(badge.radius, 8)
        compare(badge.color, data.accentSoft)
        compare(findByName(card, "workspaceCard.icon").color, data.accent)
        const title = findByName(card, "workspaceCard.title")
        compare(title.color, testCase.TessalyTokens.ink)
        compare(findByName(card, "card.detail").color, testCase.TessalyTokens.muted)
        testCase.TessalyTokens.appearance = TessalyTokens.Light
        compare(title.color, testCase.TessalyTokens.ink)
        compare(badge.color, "#e4f4ef")
    }

    // The focused frame's card is filled with the window background, which follows the appearance.
    function test_focusedFrameIsFilledWithTheWindowBackground_data() {
        return [{ tag: "light", dark: false, fill: "#f4f7f6" }, { tag: "dark", dark: true, fill: "#15201d" }]
    }
    function test_focusedFrameIsFilledWithTheWindowBackground(data) {
        const frame = withAppearance(createTemporaryObject(frameComponent, testCase), data.dark)
        const card = findByName(frame, "focusedMessageFrame.card")
        const shape = card.children[0]
        compare(shape.data[0].fillColor, data.fill)
    }

    // The bar: a shadow of black at 35 %, radius 24, 12 down; one element holding its controls;
    // "More" with its symbol, whose entry is drawn as destructive.
    function test_fullscreenBarShadowGroupingAndMoreMenu() {
        const viewer = createTemporaryObject(fullscreenComponent, testCase)
        const bar = findByName(viewer, "workspace.fullscreen.bar")
        verify(bar)
        compare(bar.Accessible.role, Accessible.Grouping)
        compare(viewer.height - (bar.y + bar.height), 32)
        const shadow = findByName(viewer, "workspace.fullscreen.barShadow")
        fuzzyCompare(shadow.color.a, 0.35, 0.01)
        compare(shadow.radius, 24)
        compare(shadow.horizontalOffset, 0)
        compare(shadow.verticalOffset, 12)
        const shape = findByName(viewer, "workspace.fullscreen.barShape")
        compare(shape.radius, 16)
        fuzzyCompare(shape.color.a, 0.62, 0.01)
        // Exactly one of the two draws the bar's body.
        verify(shape.visible !== shadow.visible)
        for (const name of ["screen.stop", "screen.fullscreen.exit", "workspace.fullscreen.more"]) {
            const control = findByName(viewer, name)
            verify(control, name)
            let inside = control
            while (inside && inside !== bar)
                inside = inside.parent
            verify(inside === bar, name + " is inside the bar")
        }
        const more = findByName(viewer, "workspace.fullscreen.more")
        compare(more.text, "More")
        compare(findByName(more, "workspace.fullscreen.moreSymbol").name, "ellipsis.circle")
        verify(more.width >= more.contentItem.children[0].implicitWidth)
        mouseClick(more)
        tryVerify(() => findMenuItem(viewer) !== null, 5000)
        const item = findMenuItem(viewer)
        compare(item.text, "End connection")
        compare(item.contentItem.color, viewer.CommercialStyle.danger)
    }
    function findMenuItem(viewer) {
        const more = findByName(viewer, "workspace.fullscreen.more")
        for (let i = 0; i < more.data.length; ++i) {
            const menu = more.data[i]
            if (menu && menu.itemAt !== undefined && menu.count > 0 && menu.itemAt(0).objectName === "workspace.end")
                return menu.itemAt(0)
        }
        return null
    }
}
