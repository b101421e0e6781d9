import QtQuick
import QtTest
import QtQuick.Window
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
        // The keyboard reaches the row and connects with Return or Space; the mark shows.
        rowItem.forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(rowItem, "kit.focusMark").visible)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(sent, ["bonjour:evil", "bonjour:evil", "bonjour:evil"])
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

    // The waiting page is no trap: Back is a control the keyboard starts on, and Escape,
    // Alt+Left and Backspace leave the page as well as Return and Space on Back.
    function test_theWaitingPageIsLeftByKeyboard_data() {
        return [ { tag: "return", key: Qt.Key_Return, modifiers: Qt.NoModifier },
                 { tag: "space", key: Qt.Key_Space, modifiers: Qt.NoModifier },
                 { tag: "escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
                 { tag: "alt-left", key: Qt.Key_Left, modifiers: Qt.AltModifier },
                 { tag: "backspace", key: Qt.Key_Backspace, modifiers: Qt.NoModifier } ]
    }
    function test_theWaitingPageIsLeftByKeyboard(data) {
        const page = createTemporaryObject(waitingComponent, testCase, {
            page: { showsCode: false, backTitle: "Home", preparingTitle: "Preparing QR code\u2026", steps: [] } })
        let backs = 0
        page.back.connect(() => ++backs)
        const back = findChild(page, "home.mobile-waiting.back")
        compare(back.Accessible.role, Accessible.Button)
        compare(back.Accessible.name, "Home")
        verify(back.activeFocusOnTab)
        tryVerify(() => back.activeFocus, 2000, "Back has the keyboard as the page opens")
        keyClick(data.key, data.modifiers)
        compare(backs, 1)
    }
    function test_theBrowsePageIsLeftByKeyboard() {
        const page = createTemporaryObject(browseComponent, testCase, { width: 900,
            page: { heading: { title: "Choose a computer" }, searchTitle: "Search again", searchEnabled: true,
                    backTitle: "Back", rows: [] } })
        let backs = 0
        page.back.connect(() => ++backs)
        tryVerify(() => findChild(page, "workspace.browse.back").activeFocus, 2000)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Left, Qt.AltModifier)
        compare(backs, 2)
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
        HomeView {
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
            property var focusedSheet: ({ kind: "none" })
            property var workspace: ({})
            property var sheetPresses: []
            property int exits: 0
            property int disappearances: 0
            signal viewerFrameChanged()
            function activate(identifier) {}
            function returnToIdleHome() {}
            function playHomeEntrance() {}
            function openSettings() { settingsOpened += 1 }
            function pressSheet(action) { sheetPresses = sheetPresses.concat([action]) }
            function exitFullScreen() { exits += 1 }
            function viewerFrame() { return null }
            function homeDisappeared() { disappearances += 1 }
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
        // Tab reaches it too, and Return opens Settings.
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(stub.settingsOpened, 2)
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

    // The home in a window of its own, whose showing and hiding it follows.
    Component {
        id: homeWindowComponent
        Window {
            property alias home: windowHome
            width: 900
            height: 540
            HomeView { id: windowHome; anchors.fill: parent }
        }
    }

    function test_hidingTheWindowIsTheHomesDisappearance() {
        const stub = createTemporaryObject(viewStub, testCase)
        const window = createTemporaryObject(homeWindowComponent, testCase)
        window.home.view = stub
        // Made hidden, as a background start makes it: nothing has disappeared.
        compare(stub.disappearances, 0)
        window.show()
        tryCompare(window, "visible", true)
        compare(stub.disappearances, 0)
        window.hide()
        compare(stub.disappearances, 1)
        window.show()
        tryCompare(window, "visible", true)
        compare(stub.disappearances, 1)
        window.hide()
        compare(stub.disappearances, 2)
    }

    // The child drawn on top at (x, y): the highest z, the later child among equals.
    function topAt(item, x, y) {
        let top = null
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            const local = child.mapFromItem(item, x, y)
            if (child.visible && child.contains(local) && (top === null || child.z >= top.z))
                top = child
        }
        return top
    }

    function sheetButton(action, title, shortcut) {
        return { action: action, title: title, style: "secondary", shortcut: shortcut, identifier: "" }
    }

    function test_fullScreenViewerCoversTheWholeHomeAndTakesTheKeys() {
        const notice = { kind: "notice", zIndex: 16, order: 11, frameWidth: 520, focused: true }
        const viewerLayer = { kind: "clientFullscreenViewer", zIndex: 30, order: 12, focused: false }
        const stub = createTemporaryObject(viewStub, testCase, {
            root: { contentEnabled: true, pill: { title: "x" }, activeFocusedSheet: true,
                    layers: [notice, viewerLayer] },
            focusedSheet: { kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention", detail: "d",
                            buttons: [sheetButton("noticeOK", "OK", "return")] } })
        // Window shortcuts answer in the active window only (another test's window may have been).
        testCase.Window.window.requestActivate()
        tryVerify(() => testCase.Window.window.active)
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        const slot = findChild(home, "home.layer.clientFullscreenViewer")
        tryCompare(slot, "opacity", 1)
        tryVerify(() => findChild(home, "workspace.fullscreen") !== null)
        const viewer = findChild(home, "workspace.fullscreen")
        // Once it has zoomed in.
        tryVerify(() => {
            const origin = viewer.mapToItem(home, 0, 0)
            const end = viewer.mapToItem(home, viewer.width, viewer.height)
            return origin.x === 0 && origin.y === 0 && end.x === home.width && end.y === home.height
        })
        // On top at the title band and at the sheet's card.
        compare(topAt(home, 20, 20), slot)
        const card = findChild(findChild(home, "home.focusedSheet"), "focusedMessageFrame.card")
        verify(card.visible)
        const middle = card.mapToItem(home, card.width / 2, card.height / 2)
        compare(topAt(home, middle.x, middle.y), slot)
        // The keys are the viewer's: Return presses nothing under it, Escape leaves full screen.
        tryVerify(() => viewer.activeFocus)
        keyClick(Qt.Key_Return)
        compare(stub.sheetPresses, [])
        keyClick(Qt.Key_Escape)
        compare(stub.exits, 1)

        // The end confirmation the viewer's own menu raises comes over it, with its keys.
        stub.root = { contentEnabled: true, pill: { title: "x" }, activeFocusedSheet: true,
                      layers: [{ kind: "endWorkspaceConfirmation", zIndex: 19, order: 6, frameWidth: 580,
                                 focused: true }, viewerLayer] }
        stub.focusedSheet = { kind: "endWorkspace", width: 580, eyebrow: "E", title: "T", detail: "",
                              buttons: [sheetButton("endConfirm", "End connection", "none"),
                                        sheetButton("endCancel", "Cancel", "escape")] }
        const sheetLayer = findChild(home, "home.focusedSheet")
        // Once it has come in.
        tryCompare(sheetLayer, "opacity", 1)
        tryCompare(sheetLayer, "shift", 0)
        const above = card.mapToItem(home, card.width / 2, card.height / 2)
        compare(topAt(home, above.x, above.y), sheetLayer)
        keyClick(Qt.Key_Escape)
        compare(stub.sheetPresses, ["endCancel"])
        compare(stub.exits, 1)
    }

    // The main window over a stand-in of its bridge.
    Component {
        id: mainWindowComponent
        Main {
            bridge: QtObject {
                readonly property var texts: ({ appName: "Zorvalis", commonSettings: "Settings",
                                                 settingsCheckUpdates: "Check for Updates", commonQuit: "Quit" })
                readonly property bool settingsEnabled: true
                readonly property string page: "home"
                readonly property bool terminationPending: false
                readonly property var home: ({})
                property var homeView: null
                readonly property var firstRunView: null
                readonly property bool hasIdentityError: false
                readonly property string identityErrorMessage: ""
                function openSettings() {}
                function checkForUpdates() {}
                function quit() {}
                function closeMainWindow() {}
            }
        }
    }

    function test_fullScreenGivesTheViewerTheWholeMainWindow() {
        const stub = createTemporaryObject(viewStub, testCase, {
            root: { contentEnabled: true, pill: { title: "x" },
                    layers: [{ kind: "clientFullscreenViewer", zIndex: 30, order: 12, focused: false }] } })
        const window = createTemporaryObject(mainWindowComponent, testCase)
        window.bridge.homeView = stub
        window.showNormal()
        tryCompare(window, "visible", true)
        verify(window.menuBar.visible)
        window.showFullScreen()
        tryCompare(window.menuBar, "visible", false)
        tryVerify(() => findChild(window.contentItem, "workspace.fullscreen") !== null)
        const viewer = findChild(window.contentItem, "workspace.fullscreen")
        tryVerify(() => {
            const origin = viewer.mapToItem(null, 0, 0)
            const end = viewer.mapToItem(null, viewer.width, viewer.height)
            return origin.x === 0 && origin.y === 0 && end.x === window.width && end.y === window.height
        })
        window.showNormal()
        tryCompare(window.menuBar, "visible", true)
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
        compare(findChild(attention, "workspace.status.dot").color, CommercialStyle.attention)
    }
}
