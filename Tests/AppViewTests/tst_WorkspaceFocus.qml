import QtQuick
import QtTest
import Quandrel.Kit
import Quandrel.Views

// Where the keyboard goes in the home after an action: a list that rebuilds its rows keeps
// the focus on the same row, a button that gives way leaves it to the one that took its
// place, a page that comes after pairing takes it on its first control, and a row that
// opened a page and is still disabled on the way back takes it once it is enabled.
TestCase {
    id: testCase
    name: "WorkspaceFocus"
    width: 1000
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name && item.visible)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function holder() {
        return testCase.Window.window.activeFocusItem
    }
    // Focus on a control a person sees: with extents, inside the home.
    function verifyFocusOn(home, name) {
        tryVerify(() => holder() && holder().objectName === name, 5000,
                  "the keyboard is on " + name + ", not on " + (holder() ? holder().objectName : "nothing"))
        const control = holder()
        verify(control.width > 0 && control.height > 0)
        const at = control.mapToItem(home, 0, 0)
        verify(at.x >= 0 && at.y >= 0 && at.x + control.width <= home.width && at.y + control.height <= home.height)
    }

    Component {
        id: viewStub
        QtObject {
            property string idleSurface: "home"
            property var idleHome: ({ title: "Home", summary: "S", share: {}, tools: [] })
            property var waiting: ({ steps: [] })
            property var browse: ({ rows: [] })
            property var root: ({ contentEnabled: true, layers: [], pill: { title: "Connected" },
                                  surface: "workspaceFlow" })
            property var focusedSheet: ({ kind: "none" })
            property var supportBanner: null
            property var workspace: ({})
            property var taskPanels: ({})
            property var hostWorkspace: ({})
            signal viewerFrameChanged()
            function activate(identifier) {}
            function returnToIdleHome() {}
            function playHomeEntrance() {}
            function pressFlow(action) {}
            function selectDockTab(surface) {}
            function pressTask(action) {}
            function pressHostPage(feature, action) {}
            function pressEndConnection() {}
            function viewerFrame() { return null }
            // The pill's detail: the notice over the home, and its OK takes it away.
            property var idleRoot: root
            function showStatusDetail() {
                root = { contentEnabled: true, pill: root.pill, activeFocusedSheet: true,
                         layers: [{ kind: "notice", zIndex: 16, order: 11, frameWidth: 520, focused: true }] }
                focusedSheet = { kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention",
                                 detail: "No usable network.",
                                 buttons: [{ action: "noticeOK", title: "OK", style: "primary", shortcut: "return",
                                             identifier: "notice.ok" }] }
            }
            function pressSheet(action) {
                focusedSheet = { kind: "none" }
                root = idleRoot
            }
        }
    }
    Component {
        id: homeComponent
        HomeView {
            width: 900
            height: 600
        }
    }

    function tab(surface, selected) {
        return { icon: "display", title: surface, identifier: "workspace." + surface + ".open", surface: surface,
                 attention: false, selected: selected, pulses: false }
    }
    function workspace(page, selected) {
        return {
            flow: { kind: "active" },
            active: { page: page, pageIdentifier: "workspace.task.layout" },
            strip: { peerName: "Studio", peerPlatform: "Linux", trustedTitle: "Trusted",
                     capabilitySummary: "Screen", exposure: "notShared", facts: [],
                     endTitle: "End connection", accessibilityIdentifier: "workspace.connection.card" },
            dock: { tabs: [tab("overview", selected === "overview"), tab("clipboard", selected === "clipboard"),
                           tab("fileTransfer", selected === "fileTransfer")],
                    accessibilityIdentifier: "workspace.tools.card" }
        }
    }
    function clipboard(sending) {
        const button = (action, identifier, enabled) => ({ action: action, title: action, role: "primary",
                                                           identifier: identifier, enabled: enabled })
        return {
            card: { title: "Clipboard", icon: "clipboard", panels: "clipboard",
                    accessibilityIdentifier: "workspace.clipboard.surface" },
            clipboard: { sendHeading: "Send", sendDetail: "Send text.", kindText: "Text is on the clipboard.",
                         send: button("clipboardSend", "workspace.clipboard.send-content", !sending),
                         cancel: sending ? button("clipboardCancel", "workspace.clipboard.cancel-send", true) : null,
                         getHeading: "Get", getDetail: "Bring it here.", getUnavailable: null,
                         get: button("clipboardGet", "workspace.clipboard.get", true) }
        }
    }
    function home(values) {
        const view = createTemporaryObject(viewStub, testCase, values)
        const made = createTemporaryObject(homeComponent, testCase, { view: view })
        waitForRendering(made)
        return { view: view, home: made }
    }

    function test_aRebuiltDockKeepsTheKeyboardOnTheSameTab() {
        const h = home({ workspace: workspace("connectionStatus", "overview"), taskPanels: clipboard(false) })
        const before = findByName(h.home, "workspace.clipboard.open")
        verify(before)
        before.forceActiveFocus(Qt.TabFocusReason)
        verify(before.activeFocus)
        // The tab's page is shown: every tab comes anew with the new values.
        h.view.workspace = workspace("clipboard", "clipboard")
        verifyFocusOn(h.home, "workspace.clipboard.open")
        verify(holder() !== before, "the dock built its tabs anew")
        compare(holder().checked, true)
    }

    function test_aButtonThatGivesWayLeavesTheKeyboardToTheOneInItsPlace() {
        const h = home({ workspace: workspace("clipboard", "clipboard"), taskPanels: clipboard(false) })
        tryVerify(() => findByName(h.home, "workspace.clipboard.send-content") !== null)
        findByName(h.home, "workspace.clipboard.send-content").forceActiveFocus(Qt.TabFocusReason)
        // Sending: Send is disabled, Cancel stands beside it in the same panel.
        h.view.taskPanels = clipboard(true)
        verifyFocusOn(h.home, "workspace.clipboard.cancel-send")
    }

    function test_theWorkspaceAfterPairingTakesTheKeyboardOnItsFirstControl() {
        const card = { identifier: "workspace.flow.card", title: "Pairing", detail: "Confirm the code.",
                       buttons: [{ action: "cancel", title: "Cancel", role: "secondary", identifier: "flow.cancel" }] }
        const values = workspace("connectionStatus", "overview")
        values.flow = { kind: "request", card: card }
        const h = home({ workspace: values, taskPanels: clipboard(false) })
        h.view.workspace = workspace("connectionStatus", "overview")
        tryVerify(() => holder() && holder().activeFocusOnTab, 5000, "a control holds the keyboard")
        const control = holder()
        verify(control.width > 0 && control.height > 0)
        let inPage = false
        for (let item = control; item; item = item.parent)
            inPage = inPage || item.objectName === "workspace.active"
        verify(inPage, "the keyboard is on the workspace page")
    }

    // The pill that opened the notice gets the keyboard back from its OK, whether it was
    // pressed with the keys or clicked; meanwhile the page behind is announced as blocked.
    function test_theNoticesOKReturnsTheKeyboardToThePillThatOpenedIt() {
        const share = { symbol: "pc", title: "Share this computer", detail: "D", actionTitle: "Share",
                        actionIdentifier: "shareComputer", enabled: true }
        const h = home({ idleSurface: "home",
                         root: { contentEnabled: true, layers: [],
                                 pill: { title: "Needs attention", opensDetail: true } },
                         idleHome: { title: "Home", summary: "S", share: share, tools: [] } })
        h.view.idleRoot = h.view.root
        testCase.Window.window.requestActivate()
        tryVerify(() => testCase.Window.window.active)
        const mainLayer = findChild(h.home, "home.mainLayer")
        for (const byKeys of [true, false]) {
            const pill = findByName(h.home, "workspace.status.button")
            verify(pill)
            tryVerify(() => holder() && holder().actionIdentifier === "shareComputer", 5000,
                      "the home opens on its first card")
            if (byKeys) {
                pill.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(pill)
            }
            tryVerify(() => h.view.focusedSheet.kind === "notice")
            tryVerify(() => holder() && holder().text === "OK", 5000, "the notice's OK takes the keyboard")
            verify(mainLayer.accessibleBlocked, "the page behind the notice is announced as blocked")
            keyClick(Qt.Key_Return)
            tryVerify(() => h.view.focusedSheet.kind === "none")
            tryVerify(() => holder() === pill, 5000,
                      "the keyboard is back on the pill, not on " + (holder() ? holder().objectName : "nothing"))
            verify(!mainLayer.accessibleBlocked)
            const first = h.home.controlOf(h.home, "shareComputer", false)
            verify(first)
            first.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    // The host ends the workspace: its page goes and the idle home takes the keyboard.
    function test_theHomeTakesTheKeyboardWhenTheWorkspaceEnds() {
        const share = { symbol: "pc", title: "Share this computer", detail: "D", actionTitle: "Share",
                        actionIdentifier: "shareComputer", enabled: true }
        const h = home({ workspace: workspace("connectionStatus", "overview"), taskPanels: clipboard(false),
                         idleHome: { title: "Home", summary: "S", share: share, tools: [] } })
        testCase.Window.window.requestActivate()
        tryVerify(() => testCase.Window.window.active)
        tryVerify(() => findByName(h.home, "workspace.clipboard.open") !== null)
        findByName(h.home, "workspace.clipboard.open").forceActiveFocus(Qt.TabFocusReason)
        // Its end card asks first; its End connection ends the workspace.
        const endLayer = { kind: "endWorkspaceConfirmation", zIndex: 19, order: 6, frameWidth: 580, focused: true }
        h.view.root = { contentEnabled: true, layers: [endLayer], pill: { title: "Connected" },
                        surface: "workspaceFlow", activeFocusedSheet: true }
        h.view.focusedSheet = { kind: "endWorkspace", width: 580, eyebrow: "E", title: "End?", detail: "",
                                buttons: [{ action: "endConfirm", title: "End connection", style: "primary",
                                            shortcut: "none", identifier: "end.confirm" },
                                          { action: "endCancel", title: "Cancel", style: "secondary",
                                            shortcut: "escape", identifier: "end.cancel" }] }
        tryVerify(() => holder() && holder().text === "Cancel", 5000, "the end card opens on Cancel")
        keyClick(Qt.Key_Tab)
        tryVerify(() => holder() && holder().text === "End connection")
        h.view.focusedSheet = { kind: "none" }
        h.view.root = { contentEnabled: true, layers: [], pill: { title: "Not connected" }, surface: "idleHome" }
        h.view.workspace = ({})
        // The sheet that left gives the keys to its own empty layer when the control that
        // opened it is gone (as the application's does): the home takes them from there.
        tryVerify(() => findChild(h.home, "home.idle") !== null)
        findChild(h.home, "home.focusedSheet").forceActiveFocus(Qt.OtherFocusReason)
        tryVerify(() => holder() && holder().actionIdentifier === "shareComputer", 5000,
                  "the keyboard is on the home's first card, not on " + (holder() ? holder() + " " + holder().objectName : "nothing"))
    }

    function test_theRowThatOpenedAPageTakesTheKeyboardBackOnceEnabled() {
        const row = enabled => ({ symbol: "desktopcomputer", title: "Connect to another computer", detail: "D",
                                  actionTitle: "Search", actionIdentifier: "connectComputer", enabled: enabled })
        const share = { symbol: "pc", title: "Share this computer", detail: "D", actionTitle: "Share",
                        actionIdentifier: "shareComputer", enabled: true }
        const h = home({ idleSurface: "browse", root: { contentEnabled: true, layers: [], pill: { title: "Idle" } },
                         idleHome: { title: "Home", summary: "S", share: share, tools: [], anotherComputer: row(true) },
                         browse: { rows: [] } })
        h.home.cameFrom = "connectComputer"
        // Back from the search: the row is disabled for a moment as the search page leaves.
        h.view.idleHome = { title: "Home", summary: "S", share: share, tools: [], anotherComputer: row(false) }
        h.view.idleSurface = "home"
        tryVerify(() => h.home.pendingFocus !== null, 5000, "the row is waited for")
        h.view.idleHome = { title: "Home", summary: "S", share: share, tools: [], anotherComputer: row(true) }
        tryVerify(() => holder() && holder().actionIdentifier === "connectComputer", 5000,
                  "the keyboard is back on the row that opened the search")
    }
}
