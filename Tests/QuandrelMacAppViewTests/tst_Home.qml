import QtQuick
import QtTest
import Quandrel.Kit
import Quandrel.Views

TestCase {
    id: testCase
    name: "Home"
    width: 1400
    height: 800
    when: windowShown
    visible: true

    Component {
        id: frameComponent
        HomeFocusedMessageFrame {
            height: 540
            Text {
                objectName: "frame.text"
                width: parent.width
                text: "Short message"
                wrapMode: Text.Wrap
            }
        }
    }

    function test_cardIsCentredAtItsWidthFlushTopTextInset_data() {
        return [ { tag: "900 at 620", width: 900, card: 620 }, { tag: "1400 at 620", width: 1400, card: 620 },
                 { tag: "900 at 520", width: 900, card: 520 }, { tag: "1400 at 580", width: 1400, card: 580 } ]
    }

    function test_cardIsCentredAtItsWidthFlushTopTextInset(data) {
        const frame = createTemporaryObject(frameComponent, testCase, { width: data.width, cardWidth: data.card })
        const card = findChild(frame, "focusedMessageFrame.card")
        compare(card.width, data.card)
        compare(card.y, 0)
        compare(card.x, (data.width - data.card) / 2)
        // The widest card and both insets fit the minimum width.
        verify(card.x >= 40)
        const text = findChild(frame, "frame.text")
        const at = text.mapToItem(card, 0, 0)
        compare(at.x, 24)
        compare(at.y, 24)
        compare(text.width, data.card - 48)
        // A short message makes a short card; the rest of the layer stays empty.
        compare(card.height, text.height + 48)
        verify(card.height < frame.height / 2)
    }

    Component {
        id: browseComponent
        HomeBrowsePage {
            height: 700
        }
    }

    function row(id, name, extra) {
        const value = { id: id, displayName: name, detail: "Mac \u00b7 Connectable", enabled: true,
                        icon: { symbol: "macbook", tile: 32, symbolSize: 16, cornerRadius: 8 },
                        connectTitle: "Connect", accessibilityIdentifier: "workspace.connect", showsDivider: true }
        return Object.assign(value, extra || {})
    }

    function test_browseColumnIsAtMost760AndCentred_data() {
        return [ { tag: "1000", width: 1000, column: 760 }, { tag: "824", width: 824, column: 760 },
                 { tag: "800", width: 800, column: 736 } ]
    }

    function test_browseColumnIsAtMost760AndCentred(data) {
        const page = createTemporaryObject(browseComponent, testCase, { width: data.width,
            page: { heading: { title: "Choose a computer" }, rows: [], columnMaximumWidth: 760,
                    accessibilityIdentifier: "workspace.browse" } })
        const column = findChild(page, "workspace.browse")
        compare(column.width, data.column)
        compare(column.x, (data.width - data.column) / 2)
        verify(findChild(page, "workspace.browse.empty").visible)
        verify(!findChild(page, "workspace.browse.list").visible)
    }

    function test_rowsSendTheirIdAndAnOverrideIsDrawnAsPlainText() {
        const page = createTemporaryObject(browseComponent, testCase, { width: 900,
            page: { heading: { title: "Choose a computer" }, searchTitle: "Search again", searchEnabled: false,
                    searchIdentifier: "workspace.searchAgain", backTitle: "Back",
                    rows: [ row("bonjour:evil", "evil\ufffdgnp.exe"),
                            row("b", "Off", { enabled: false, showsDivider: false }) ] } })
        const sent = []
        page.connectTo.connect(id => sent.push(id))
        const name = findChild(page, "workspace.connect.name")
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "evil\ufffdgnp.exe")
        const rowItem = findChild(page, "workspace.connect")
        mouseClick(rowItem, rowItem.width - 10, rowItem.height / 2)
        compare(sent, ["bonjour:evil"])
        // Searching: the search waits; Back stays.
        verify(!findChild(page, "workspace.searchAgain").enabled)
    }

    Component {
        id: waitingComponent
        HomeWaitingPage {
            width: 1000
            height: 700
        }
    }

    function test_deviceChipIsCutAt220_data() {
        return [ { tag: "short", name: "Desk", cut: false },
                 { tag: "long", name: "A very long computer name that never fits in the chip", cut: true } ]
    }

    function test_deviceChipIsCutAt220(data) {
        const page = createTemporaryObject(waitingComponent, testCase, {
            page: { showsCode: false, deviceName: data.name, preparingTitle: "Preparing QR code\u2026", steps: [] } })
        const name = findChild(page, "home.mobile-waiting.deviceName")
        compare(name.lineCount, 1)
        if (data.cut) {
            compare(name.width, 220)
            verify(name.truncated)
        } else {
            verify(name.width < 220)
            verify(!name.truncated)
        }
        verify(findChild(page, "home.mobile-waiting.preparing").visible)
    }

    function test_preparingHidesTheChipAndTheNote() {
        const page = createTemporaryObject(waitingComponent, testCase, { page: { showsCode: false, steps: [] } })
        verify(!findChild(page, "home.mobile-waiting.device").visible)
        verify(!findChild(page, "home.mobile-waiting.autoRefresh").visible)
        verify(!findChild(page, "home.mobile-waiting.qr").visible)
    }

    // The home over a stand-in of its bridge.
    Component {
        id: homeComponent
        MacUnifiedHomeView {
            width: 900
            height: 540
        }
    }
    Component {
        id: viewStub
        QtObject {
            property string idleSurface: "home"
            property var idleHome: ({ title: "T", summary: "S", share: {}, tools: [] })
            property var waiting: ({ steps: [] })
            property var browse: ({ rows: [] })
            property var root: ({ contentEnabled: true, layers: [], pill: { title: "Not connected" } })
            property int settingsOpened: 0
            function activate(identifier) {}
            function returnToIdleHome() {}
            function playHomeEntrance() {}
            function openSettings() { settingsOpened += 1 }
        }
    }

    function test_settingsPresentedDisablesAndHidesTheStackNotTheBand() {
        const stub = createTemporaryObject(viewStub, testCase, {
            root: { contentEnabled: false, layers: [], pill: { title: "Not connected" },
                    settingsButton: { icon: "sliders", size: 16, toolTip: "Settings" } } })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        const stack = findChild(home, "home.stack")
        verify(!stack.enabled)
        verify(stack.Accessible.ignored)
        const button = findChild(home, "settings.open")
        verify(button.visible)
        verify(button.enabled)
        mouseClick(button)
        compare(stub.settingsOpened, 1)
        stub.root = { contentEnabled: true, layers: [], pill: { title: "Not connected" } }
        verify(stack.enabled)
        verify(!stack.Accessible.ignored)
        verify(!button.visible)
    }

    function test_aFocusedLayerBlursAndDimsThePageAndStacksByIndex() {
        const stub = createTemporaryObject(viewStub, testCase)
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        const scrim = findChild(home, "home.scrim")
        compare(scrim.opacity, 0)
        stub.root = { contentEnabled: true, pill: { title: "x" }, blurRadius: 3.2, scrimOpacity: 0.24,
                      activeFocusedSheet: true,
                      layers: [ { kind: "requestOutcome", zIndex: 17, order: 5, frameWidth: 580, focused: true },
                                { kind: "notice", zIndex: 16, order: 11, frameWidth: 520, focused: true } ] }
        tryCompare(scrim, "opacity", 0.24)
        tryCompare(findChild(home, "home.mainLayer"), "blur", 3.2)
        const outcome = findChild(home, "home.layer.requestOutcome")
        const notice = findChild(home, "home.layer.notice")
        tryCompare(outcome, "opacity", 1)
        verify(notice.visible)
        verify(outcome.z > notice.z)
        verify(!findChild(home, "home.layer.journeyConflict").visible)
        // The layer draws its frame at the layer's width.
        tryVerify(() => findChild(outcome, "focusedMessageFrame.card") !== null)
        compare(findChild(outcome, "focusedMessageFrame.card").width, 580)

        stub.root = { contentEnabled: true, pill: { title: "x" }, layers: [] }
        tryCompare(scrim, "opacity", 0)
        tryCompare(notice, "visible", false)
    }

    Component {
        id: pillComponent
        HomeStatusPill {}
    }

    function test_pillTonesColourDotTextAndBackground() {
        const waiting = createTemporaryObject(pillComponent, testCase, { value: { title: "Waiting for connection",
            toneColor: "accent", background: "accentSoft", backgroundOpacity: 1, textColor: "accentDeep",
            dotBreathes: false } })
        compare(waiting.color.a, 1)
        compare(findChild(waiting, "workspace.status.title").color, TessalyTokens.accentDeep)
        compare(findChild(waiting, "workspace.status.dot").breathes, false)
        compare(waiting.Accessible.name, "Waiting for connection")
        const attention = createTemporaryObject(pillComponent, testCase, { value: { title: "Needs attention",
            toneColor: "attention", background: "attention", backgroundOpacity: 0.12, textColor: "primary" } })
        fuzzyCompare(attention.color.a, 0.12, 0.01)
        compare(findChild(attention, "workspace.status.dot").color, MacCommercialStyle.attention)
    }
}
