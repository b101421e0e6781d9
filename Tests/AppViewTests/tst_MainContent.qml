import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "MainContentView"
    width: 900
    height: 620
    when: windowShown
    visible: true

    Component {
        id: contentComponent
        MainContentView {
            width: 900
            height: 620
            texts: ({ appName: "Zorvalis", homeTitle: "Bring your devices together." })
        }
    }

    // The home's view state as its bridge hands it over, recording what QML sends.
    Component {
        id: viewStub
        QtObject {
            property string idleSurface: "home"
            property bool searching: false
            property var sent: []
            property int entrancePlays: 0
            readonly property var idleHome: ({ title: "Bring your devices together.", summary: "Summary",
                entranceHidden: true,
                share: { symbol: "rectangle.connected.to.line.below",
                  title: "Share this computer", detail: "d",
                         actionTitle: "Connect device", actionIdentifier: "home.intent.view-computer", enabled: true,
                         entranceIndex: 3 },
                tools: [ { symbol: "signature",
                  title: "Signature Pad", detail: "d", actionTitle: "Connect device",
                           actionIdentifier: "home.intent.signature", enabled: true, entranceIndex: 4 },
                         { symbol: "folder",
                           title: "File transfer", detail: "d", actionTitle: "Connect device",
                           actionIdentifier: "home.intent.files", enabled: true, entranceIndex: 5 },
                         { symbol: "video",
                           title: "Camera", detail: "d", actionTitle: "Connect device",
                           actionIdentifier: "home.intent.mobile-camera", enabled: true, entranceIndex: 6 } ],
                anotherComputer: { symbol: "arrow.up.right",
                  tint: "accent", tintSoft: "accentSoft",
                    title: "Connect to another computer", detail: "d",
                    actionTitle: searching ? "Finding\u2026" : "Choose computer",
                    actionIdentifier: "workspace.chooseComputer", rowForm: true, enabled: !searching,
                    entranceIndex: -1 } })
            readonly property var waiting: ({ taskTitle: "Camera", taskSymbol: "video.fill", backTitle: "Back",
                                              showsCode: false, steps: [] })
            property var browse: ({ rows: [], heading: { title: "Choose a computer" } })
            property var root: ({ pill: { title: "Not connected", toneColor: "muted", background: "muted",
                                          backgroundOpacity: 0.12, textColor: "primary" },
                                  contentEnabled: true, layers: [] })
            function activate(identifier) { sent = sent.concat([identifier]) }
            function returnToIdleHome() { sent = sent.concat(["back"]) }
            function playHomeEntrance() { entrancePlays += 1 }
            function showStatusDetail() { sent = sent.concat(["statusDetail"]) }
        }
    }

    Component {
        id: reference
        Text { font.pixelSize: 22; font.weight: Font.DemiBold }
    }

    function test_contentIsDisabledWhileTerminating() {
        const view = createTemporaryObject(contentComponent, testCase, { terminationPending: true })
        verify(!view.enabled)
        view.terminationPending = false
        verify(view.enabled)
    }

    function test_modelTextIsShownLiterally() {
        const stub = createTemporaryObject(viewStub, testCase, { idleSurface: "browse",
            browse: { rows: [ { id: "a", displayName: "<b>x</b>", detail: "<i>y</i>", enabled: true,
                                icon: { symbol: "macbook", tile: 32, symbolSize: 16, cornerRadius: 8 },
                                connectTitle: "Connect", accessibilityIdentifier: "workspace.connect" } ] } })
        const view = createTemporaryObject(contentComponent, testCase, { homeView: stub })
        const name = findChild(view, "workspace.connect.name")
        verify(name)
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "<b>x</b>")
        // Drawn with its tags: wider than the bare letter would be.
        const bare = createTemporaryObject(reference, testCase, { text: "x" })
        verify(name.implicitWidth > bare.implicitWidth * 3)
        compare(findChild(view, "workspace.status.title").textFormat, Text.PlainText)
    }

    function test_pageFollowsTheChoiceBothWays() {
        const view = createTemporaryObject(contentComponent, testCase, { page: "firstRun",
                                           firstRunView: { values: { page: "consent" } } })
        verify(findChild(view, "first-run-flow"))
        view.page = "home"
        verify(findChild(view, "home"))
        tryVerify(() => !findChild(view, "first-run-flow"))
        view.page = "firstRun"
        verify(findChild(view, "first-run-flow"))
    }

    function test_titleBandShowsTheStatusPill() {
        const view = createTemporaryObject(contentComponent, testCase, {
            homeView: createTemporaryObject(viewStub, testCase) })
        compare(findChild(view, "workspace.status.title").text, "Not connected")
        verify(findChild(view, "workspace.status"))
    }

    // "Needs attention" from the service: the pill is a button that asks for the reason.
    function test_aPillThatOpensADetailAsksTheViewForIt() {
        const stub = createTemporaryObject(viewStub, testCase)
        const view = createTemporaryObject(contentComponent, testCase, { homeView: stub })
        const pill = findChild(view, "workspace.status")
        const button = findChild(view, "workspace.status.button")
        compare(pill.Accessible.role, Accessible.StaticText)
        verify(!button.visible, "a plain status is no button")
        stub.root = { pill: { title: "Needs attention", toneColor: "attention", background: "attention",
                              backgroundOpacity: 0.12, textColor: "primary", opensDetail: true },
                      contentEnabled: true, layers: [] }
        tryVerify(() => button.visible && button.width > 0)
        compare(button.Accessible.role, Accessible.Button)
        compare(button.Accessible.name, "Needs attention")
        verify(button.activeFocusOnTab)
        mouseClick(button)
        compare(stub.sent, ["statusDetail"])
        button.forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(view, "workspace.status.focusMark").visible)
        keyClick(Qt.Key_Return)
        compare(stub.sent, ["statusDetail", "statusDetail"])
    }

    function startPage(width, stub) {
        const view = createTemporaryObject(contentComponent, testCase, { width: width, homeView: stub })
        const column = findChild(view, "home.start.column")
        verify(column)
        tryCompare(findChild(view, "home.start"), "opacity", 1)
        return { view: view, column: column }
    }

    function test_startPageColumnIsCentredAtItsWidth_data() {
        return [ { tag: "900", width: 900, column: 800 }, { tag: "1400", width: 1400, column: 800 },
                 { tag: "760", width: 760, column: 688 } ]
    }

    function test_startPageColumnIsCentredAtItsWidth(data) {
        const page = startPage(data.width, createTemporaryObject(viewStub, testCase))
        compare(page.column.width, data.column)
        compare(page.column.x, (data.width - data.column) / 2)
        const share = findChild(page.view, "home.intent.view-computer")
        compare(share.width, data.column)
        const row = findChild(page.view, "homeTaskRow.workspace.chooseComputer")
            || findChild(page.view, "workspace.chooseComputer")
        verify(row)
        compare(row.width, data.column)
    }

    function test_cardsSendTheirIdentifiersAndTheEntrancePlays() {
        const stub = createTemporaryObject(viewStub, testCase)
        const page = startPage(900, stub)
        compare(stub.entrancePlays, 1)
        for (const id of ["home.intent.view-computer", "home.intent.signature", "home.intent.files",
                          "home.intent.mobile-camera"]) {
            const card = findChild(page.view, id)
            verify(card, id)
            compare(card.title.length > 0, true)
            card.clicked()
        }
        compare(stub.sent, ["home.intent.view-computer", "home.intent.signature", "home.intent.files",
                            "home.intent.mobile-camera"])
    }

    function test_searchingDisablesTheComputerRow() {
        const stub = createTemporaryObject(viewStub, testCase, { searching: true })
        const page = startPage(900, stub)
        const row = findChild(page.view, "homeTaskRow.workspace.chooseComputer")
            || findChild(page.view, "workspace.chooseComputer")
        verify(row)
        verify(!row.enabled)
        compare(row.actionTitle, "Finding\u2026")
        stub.searching = false
        verify(row.enabled)
        compare(row.actionTitle, "Choose computer")
    }

    // By keyboard alone: a task card opens its waiting page with the keyboard on Back,
    // Escape comes home, and the keyboard is back on the card it left from.
    function test_aTaskOpenedByKeyboardIsLeftAndReturnedToByKeyboard() {
        const stub = createTemporaryObject(viewStub, testCase)
        const page = startPage(900, stub)
        tryVerify(() => findChild(page.view, "home.intent.view-computer").activeFocus, 2000,
                  "a fresh home starts on its first task")
        const camera = findChild(page.view, "home.intent.mobile-camera")
        camera.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(stub.sent, ["home.intent.mobile-camera"])
        stub.idleSurface = "waitingForMobile"
        tryVerify(() => { const back = findChild(page.view, "home.mobile-waiting.back"); return back && back.activeFocus },
                  3000, "the waiting page starts on Back")
        keyClick(Qt.Key_Escape)
        compare(stub.sent, ["home.intent.mobile-camera", "back"])
        stub.idleSurface = "home"
        tryVerify(() => { const card = findChild(page.view, "home.intent.mobile-camera"); return card && card.activeFocus },
                  3000, "the keyboard is back on the task it left from")
    }

    function test_waitingPageGoesBack() {
        const stub = createTemporaryObject(viewStub, testCase, { idleSurface: "waitingForMobile" })
        const view = createTemporaryObject(contentComponent, testCase, { homeView: stub })
        compare(findChild(view, "home.mobile-waiting.title").text, "Camera")
        findChild(view, "home.mobile-waiting.back").clicked(null)
        compare(stub.sent, ["back"])
    }
}
