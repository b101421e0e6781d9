import QtQuick
import QtTest
import QtQuick.Controls
import Quandrel.Kit
import Quandrel.Views

// How the home's stack draws over time: the banner heading the page, a sheet's card
// and its entrance, the idle pages' cross-fade, the workspace page between its fixed
// strip and dock, and the viewer's first-frame reveal.
TestCase {
    id: testCase
    name: "HomeStack"
    width: 1000
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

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
    function isInside(outer, item) {
        for (let at = item; at; at = at.parent) {
            if (at === outer)
                return true
        }
        return false
    }
    function topOf(item, relativeTo) {
        return item.mapToItem(relativeTo, 0, 0).y
    }
    function sheetButton(action, title, shortcut) {
        return { action: action, title: title, style: "secondary", shortcut: shortcut, identifier: "" }
    }

    // ---- The home over a stand-in of its bridge ----
    Component {
        id: viewStub
        QtObject {
            property string idleSurface: "home"
            property var idleHome: ({ title: "Bring your devices together.", summary: "S", share: {}, tools: [] })
            property var waiting: ({ steps: [] })
            property var browse: ({ rows: [] })
            property var root: ({ contentEnabled: true, layers: [], pill: { title: "Not connected" } })
            property var focusedSheet: ({ kind: "none" })
            property var supportBanner: null
            property var workspace: ({})
            property var supportPresses: []
            property var sheetPresses: []
            property int waitingAppeared: 0
            property int waitingDisappeared: 0
            signal viewerFrameChanged()
            function activate(identifier) {}
            function returnToIdleHome() {}
            function playHomeEntrance() {}
            function pressSupport(action) { supportPresses = supportPresses.concat([action]) }
            function pressSheet(action) { sheetPresses = sheetPresses.concat([action]) }
            function mobileWaitingAppeared() { waitingAppeared += 1 }
            function mobileWaitingDisappeared() { waitingDisappeared += 1 }
            function viewerFrame() { return null }
        }
    }
    Component {
        id: homeComponent
        HomeView {
            width: 900
            height: 540
        }
    }

    function banner() {
        return { headline: "App did not exit normally last time",
                 detail: "You can keep working; a report lets you preview what will be sent first.",
                 later: { action: "supportLater", title: "Later", style: "smallPlain", identifier: "support.dismiss" },
                 report: { action: "supportReport", title: "Report issue", style: "smallPrimary", identifier: "" } }
    }

    function test_theBannerHeadsThePageInsideTheGatedBlurredLayer() {
        const stub = createTemporaryObject(viewStub, testCase, { supportBanner: banner() })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        const strip = findByName(home, "support.suggestion")
        const stack = findByName(home, "home.stack")
        const page = findByName(home, "home.commercialSurface")
        verify(strip.visible)
        verify(strip.height >= 48)
        // Under the title band, with the page starting below it: nothing is covered.
        compare(topOf(strip, home), topOf(stack, home))
        compare(topOf(page, home), topOf(strip, home) + strip.height)
        tryVerify(() => findByName(home, "home.start.column") !== null)
        verify(topOf(findByName(home, "home.start.column"), home) >= topOf(page, home))
        // Blurred and dimmed with the page, and gated with it.
        verify(isInside(findByName(home, "home.mainLayer"), strip))
        mouseClick(findByName(strip, "support.dismiss"))
        compare(stub.supportPresses, ["supportLater"])
        stub.root = { contentEnabled: false, layers: [], pill: { title: "Not connected" } }
        verify(!findByName(strip, "support.dismiss").enabled)
        mouseClick(findByName(strip, "support.dismiss"))
        compare(stub.supportPresses, ["supportLater"])

        // Gone: the page moves up to the top of the stack.
        stub.supportBanner = null
        verify(!strip.visible)
        compare(topOf(page, home), topOf(stack, home))
    }

    // ---- Every task in sight at 900 x 620 and 900 x 540 (under the menu bar) ----
    function test_everyTaskOfTheIdleHomeLiesWholeInTheWindow_data() {
        return [{ tag: "900x620", height: 592 }, { tag: "900x540", height: 512 }]
    }
    function test_everyTaskOfTheIdleHomeLiesWholeInTheWindow(data) {
        function task(symbol, title, detail, identifier) {
            return { symbol: symbol, title: title, detail: detail, actionTitle: "Connect device",
                     actionIdentifier: identifier, enabled: true, entranceIndex: -1 }
        }
        const stub = createTemporaryObject(viewStub, testCase, { idleHome: {
            title: "Bring your devices together.", summary: "Share a screen, write a signature, or send a file.",
            share: task("rectangle.connected.to.line.below", "Share this computer",
                        "Mirror or extend this screen on your phone or tablet.", "home.intent.view-computer"),
            tools: [task("signature", "Signature Pad",
                         "Write on your phone or tablet, right where you need it on this computer.", "home.intent.signature"),
                    task("folder", "File transfer", "Send files between devices and keep track of every transfer.",
                         "home.intent.files"),
                    task("video", "Camera", "Use your phone or tablet as a camera.", "home.intent.mobile-camera")],
            anotherComputer: { symbol: "arrow.up.right",
                               tint: "accent", tintSoft: "accentSoft",
                               title: "Connect to another computer",
                               detail: "Find another computer nearby. A Workspace starts only after the other device allows it.",
                               actionTitle: "Choose computer", actionIdentifier: "workspace.chooseComputer", enabled: true }
        } })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub, height: data.height })
        tryVerify(() => findByName(home, "home.tasks") !== null)
        const tasks = findByName(home, "home.tasks")
        tryVerify(() => tasks.height > 0)
        waitForRendering(home)
        verify(topOf(tasks, home) + tasks.height <= home.height,
               "the tasks end at " + (topOf(tasks, home) + tasks.height) + " of " + home.height)
    }

    // ---- A long name at the minimum window size ----
    // Every drawn text below `root` that reaches past `outer`'s sides or runs past its own width.
    function textsOutside(root, outer) {
        const found = []
        const left = outer.mapToItem(null, 0, 0).x
        const right = left + outer.width
        const visit = item => {
            if (!item || !item.visible || item.opacity === 0)
                return
            if (item.text !== undefined && item.contentWidth !== undefined && item.text !== "") {
                const at = item.mapToItem(null, 0, 0).x
                const drawnRight = at + Math.min(item.width, item.contentWidth)
                if (at < left - 0.5 || drawnRight > right + 0.5 || item.contentWidth > item.width + 0.5)
                    found.push((item.objectName || "text") + " " + at + "+" + item.contentWidth + "/" + item.width)
            }
            const children = item.children || []
            for (let i = 0; i < children.length; ++i)
                visit(children[i])
        }
        visit(root)
        return found
    }
    function findVisibleByName(item, name) {
        if (!item || !item.visible)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findVisibleByName(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function test_aLongNameStaysInsideTheRequestSheetAtTheMinimumWindowSize_data() {
        const name = "\u2068" + "W".repeat(128) + "\u2069"
        const allow = { action: "requestAllow", title: "Allow", style: "fillPrimary", shortcut: "return",
                        identifier: "workspace.request.allow" }
        const deny = { action: "requestDeny", title: "Deny", style: "fillSecondary", shortcut: "none",
                       identifier: "workspace.request.deny" }
        const cancel = { action: "requestCancel", title: "Cancel", style: "secondary", shortcut: "none",
                         identifier: "workspace.request.secondary" }
        const request = (eyebrow, title, summary, code, primary, secondary) => ({
            kind: "workspaceRequest", width: 580,
            request: { eyebrow: eyebrow, title: title, detail: "Check that both devices show the same code.",
                       symbol: "link", showsDeviceSummary: summary, peerName: "W".repeat(128),
                       peerDetail: "Android phone / tablet \u00b7 waiting for the other computer to allow",
                       peerIcon: { symbol: "pc", tile: 46, symbolSize: 23, cornerRadius: 8 }, facts: [],
                       challenge: code, primary: primary, secondary: secondary } })
        return [
            { tag: "incoming", sheet: request("File transfer", "Allow " + name + " to connect?", false, "482913",
                                              allow, deny), button: "workspace.request.allow" },
            { tag: "waiting for the host", sheet: request("First pairing", "Waiting for approval", true, null, null,
                                                          cancel), button: "workspace.request.secondary" },
            { tag: "confirm", sheet: request("Pairing with " + name, "Do the numbers match?", false, "482913",
                                             allow, deny), button: "workspace.request.allow" },
        ]
    }
    function test_aLongNameStaysInsideTheRequestSheetAtTheMinimumWindowSize(data) {
        const stub = createTemporaryObject(viewStub, testCase, { focusedSheet: data.sheet })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        compare(home.width, home.minimumWidth)
        compare(home.height, home.minimumHeight)
        const layer = findByName(home, "home.focusedSheet")
        tryCompare(layer, "opacity", 1)
        tryCompare(layer, "shift", 0)
        const card = findByName(layer, "focusedMessageFrame.card")
        verify(card.x >= 0 && card.mapToItem(home, card.width, 0).x <= home.width)
        compare(textsOutside(card, card), [])
        // The answers stay in the window below the wrapped name.
        const answer = findVisibleByName(card, data.button)
        verify(answer && answer.visible)
        verify(answer.mapToItem(home, 0, answer.height).y <= home.height,
               "answer bottom " + answer.mapToItem(home, 0, answer.height).y)
    }

    // ---- The focused sheet's layer ----
    Component {
        id: sheetLayerComponent
        FocusedSheetLayer {
            width: 900
            height: 500
            view: QtObject {
                property var focusedSheet: ({ kind: "none" })
                property var pressed: []
                function pressSheet(action) { pressed = pressed.concat([action]) }
            }
        }
    }
    function notice() {
        return { kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention", detail: "Something happened.",
                 buttons: [sheetButton("noticeOK", "OK", "return")] }
    }

    function test_theSheetIsDrawnInTheFramesCard() {
        const layer = createTemporaryObject(sheetLayerComponent, testCase)
        layer.view.focusedSheet = notice()
        tryCompare(layer, "opacity", 1)
        const card = findByName(layer, "focusedMessageFrame.card")
        compare(card.width, 520)
        compare(card.x, (900 - 520) / 2)
        // The move may end a frame after the fade on a loaded machine.
        tryCompare(layer, "shift", 0)
        compare(topOf(card, layer), 0)
        const shadow = findByName(layer, "focusedMessageFrame.shadow")
        fuzzyCompare(shadow.color.a, 0.20, 0.005)
        compare(shadow.radius, 38)
        compare(shadow.horizontalOffset, 0)
        compare(shadow.verticalOffset, 22)
        const outline = findByName(layer, "focusedMessageFrame.outline")
        compare(outline.data[0].strokeWidth, 1)
        fuzzyCompare(outline.data[0].strokeColor.a, 0.55, 0.005)
    }

    function test_aSheetComesInFromTheTopAndLeavesWithAFade_data() {
        return [ { tag: "motion", reduceMotion: false }, { tag: "reduce motion", reduceMotion: true } ]
    }

    function test_aSheetComesInFromTheTopAndLeavesWithAFade(data) {
        const layer = createTemporaryObject(sheetLayerComponent, testCase,
                                            { reduceMotion: data.reduceMotion, duration: 0.18, fadeDuration: 0.18 })
        verify(!layer.visible)
        layer.view.focusedSheet = notice()
        // It starts out clear; with motion, one layer height above its place.
        verify(layer.entrance.running)
        compare(layer.opacity, 0)
        compare(layer.shift, data.reduceMotion ? 0 : -layer.height)
        compare(layer.entrance.animations[0].duration, 180)
        compare(layer.entrance.animations[0].easing.type, data.reduceMotion ? Easing.Linear : Easing.OutCubic)
        tryCompare(layer, "opacity", 1)
        tryCompare(layer, "shift", 0)

        // Leaving, it only fades, still drawing the sheet but answering no key.
        layer.view.focusedSheet = { kind: "none" }
        verify(layer.visible)
        compare(layer.drawnSheet.kind, "notice")
        compare(layer.shift, 0)
        keyClick(Qt.Key_Return)
        compare(layer.view.pressed, [])
        tryCompare(layer, "visible", false)
        compare(layer.drawnSheet.kind, "none")
    }

    Component {
        id: messageComponent
        FocusedMessage {}
    }

    function test_aSheetsButtonsWrapFromTheLeadingEdge() {
        const button = (id, title) => ({ action: id, title: title, style: "secondary", shortcut: "none",
                                         identifier: id })
        const message = createTemporaryObject(messageComponent, testCase, { message: {
            eyebrow: "E", title: "T", detail: "",
            buttons: [button("one", "Stop sharing the screen"), button("two", "Keep sharing"),
                      button("three", "Open the settings of this computer")] } })
        message.width = 520
        const one = findByName(message, "one")
        const two = findByName(message, "two")
        const three = findByName(message, "three")
        // Once laid out; no room is kept for the repeater that makes them.
        tryVerify(() => one.width > 0 && three.width > 0 && three.y > 0)
        compare(one.x, 0)
        compare(two.x, one.width + 12)
        compare(two.y, one.y)
        // The third does not fit beside them: it starts the next row, a gap below.
        verify(one.width + two.width + three.width + 24 > 520)
        compare(three.x, 0)
        compare(three.y, one.height + 12)
        const row = findByName(message, "focusedMessage.actions")
        compare(row.height, three.y + three.height)
    }

    function test_theCameraRecoveryLayerCarriesItsIdentifier() {
        const stub = createTemporaryObject(viewStub, testCase, {
            root: { contentEnabled: true, pill: { title: "x" }, activeFocusedSheet: true,
                    layers: [{ kind: "cameraPermissionRecovery", zIndex: 22, order: 10, frameWidth: 560,
                               accessibilityIdentifier: "camera.permission.recovery", focused: true }] },
            focusedSheet: { kind: "cameraPermissionRecovery", width: 560, eyebrow: "Camera", title: "Allow the camera",
                            detail: "d", buttons: [sheetButton("cameraRecoveryDismiss", "Not now", "escape")] } })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        const layer = findByName(home, "camera.permission.recovery")
        verify(layer)
        tryVerify(() => layer.visible && layer.opacity === 1)
        verify(isInside(layer, findByName(layer, "focusedMessageFrame.card")))
    }

    // ---- The idle pages ----
    function test_anIdlePageRisesInWhileTheOldOneFadesOut_data() {
        return [ { tag: "motion", reduceMotion: false }, { tag: "reduce motion", reduceMotion: true } ]
    }

    function test_anIdlePageRisesInWhileTheOldOneFadesOut(data) {
        const stub = createTemporaryObject(viewStub, testCase)
        const home = createTemporaryObject(homeComponent, testCase, { view: stub, reduceMotion: data.reduceMotion,
            height: 540 })
        tryVerify(() => findByName(home, "home.start") !== null)
        // The start page shows that it scrolls.
        verify(findByName(findByName(home, "home.start"), "home.start.scrollBar"))

        stub.idleSurface = "browse"
        const incoming = findByName(home, "home.surface")
        const leaving = findByName(home, "home.surface.leaving")
        verify(findByName(leaving, "home.start") !== null)
        verify(leaving.visible)
        verify(!leaving.enabled)
        verify(incoming.z > leaving.z)
        compare(incoming.opacity, 0)
        compare(incoming.riseY, data.reduceMotion ? 0 : incoming.height)
        tryCompare(incoming, "opacity", 1)
        tryCompare(incoming, "riseY", 0)
        tryCompare(leaving, "opacity", 0)
        // Once faded, the old page is let go.
        tryCompare(leaving, "item", null)
        verify(findByName(incoming, "home.start") === null)
    }

    function test_aLeavingWaitingPageSaysSoOnceAndAtOnce() {
        const stub = createTemporaryObject(viewStub, testCase, { idleSurface: "waitingForMobile" })
        const home = createTemporaryObject(homeComponent, testCase, { view: stub })
        tryCompare(stub, "waitingAppeared", 1)
        stub.idleSurface = "home"
        compare(stub.waitingDisappeared, 1)
        const leaving = findByName(home, "home.surface.leaving")
        tryCompare(leaving, "item", null)
        compare(stub.waitingDisappeared, 1)
        // Back again before anything else: the fresh page appears and stays reported.
        stub.idleSurface = "waitingForMobile"
        tryCompare(stub, "waitingAppeared", 2)
        stub.idleSurface = "home"
        stub.idleSurface = "waitingForMobile"
        tryCompare(stub, "waitingAppeared", 3)
        tryVerify(() => findByName(home, "home.surface.leaving").item === null)
        compare(stub.waitingDisappeared, 2)
    }

    // ---- The active workspace page ----
    Component {
        id: workspaceView
        QtObject {
            property var workspace: ({})
            property var taskPanels: ({})
            property var hostWorkspace: ({})
            property var cameraPurpose: ({ shown: false, options: [] })
            property var pressed: []
            function pressFeature(feature, action) { pressed = pressed.concat([feature + ":" + action]) }
            function selectDockTab(surface) { pressed = pressed.concat(["tab:" + surface]) }
            function pressTask(action) {}
            function pressEndConnection() {}
            function viewerFrame() { return null }
            signal viewerFrameChanged()
        }
    }
    Component {
        id: activeComponent
        ActiveWorkspacePage {}
    }
    function tab(surface, selected) {
        return { icon: "display", title: surface, identifier: "workspace." + surface + ".open", surface: surface,
                 attention: false, selected: selected, pulses: false }
    }
    function chrome() {
        return {
            strip: { peerName: "Studio", peerPlatform: "Mac", trustedTitle: "Trusted",
                     capabilitySummary: "Screen \u00b7 Files", exposure: "notShared",
                     facts: [{ title: "Screen", value: "Not sharing yet", emphasised: false }],
                     endTitle: "End connection", accessibilityIdentifier: "workspace.connection.card" },
            dock: { tabs: [tab("overview", false), tab("clipboard", true), tab("fileTransfer", false)],
                    accessibilityIdentifier: "workspace.tools.card" }
        }
    }
    function clipboardTask() {
        const button = (action, identifier) => ({ action: action, title: action, role: "primary",
                                                  identifier: identifier, enabled: true })
        return {
            card: { title: "Clipboard", icon: "clipboard", panels: "clipboard",
                    accessibilityIdentifier: "workspace.clipboard.surface" },
            clipboard: { sendHeading: "Send from this computer", sendDetail: "Send text.",
                         kindText: "Text is on this computer's clipboard.",
                         send: button("clipboardSend", "workspace.clipboard.send-content"), cancel: null,
                         getHeading: "Get from the other device", getDetail: "Bring it here.", getUnavailable: null,
                         get: button("clipboardGet", "workspace.clipboard.get") }
        }
    }
    // The signature pad's page, with its preparations and steps: longer than the room
    // the smallest window leaves it.
    function signatureTask() {
        const row = (text, mark) => ({ text: text, mark: mark, highlighted: mark === "current" })
        return {
            card: { title: "Signature Pad", icon: "signature", panels: "signature",
                    accessibilityIdentifier: "signature-pad.surface" },
            signature: { stage: "ready", beforeHeading: "Before you start", howHeading: "How it works",
                      beforeRows: [row("Screen sharing is stopped", "done"), row("The tablet is awake", "done"),
                                   row("The document is open", "upcoming")],
                      steps: [row("Select the signing area", "current"), row("Confirm it on the tablet", "upcoming"),
                              row("Sign with the pen", "upcoming"), row("Check the result", "upcoming")],
                      detail: "The area is marked over every monitor; Escape cancels.", detailIsAttention: false,
                      action: { kind: "start", title: "Select signing area", identifier: "signature-pad.intent.start",
                                enabled: true, showsProgress: false } }
        }
    }

    // The camera's task page: its panels come from the page its card names (the
    // registration's), with the task page's value, and press back by the feature's name.
    function test_aRegisteredTaskPageIsLoadedFromTheCardsPage() {
        const row = (text, mark) => ({ text: text, mark: mark, highlighted: mark === "current" })
        const task = {
            card: { title: "Camera", icon: "camera", panels: "camera", page: "Camera/CameraTaskPanels.qml",
                    accessibilityIdentifier: "workspace.intent.continuation" },
            camera: { howHeading: "How it works", screenRow: row("Screen sharing is off", "done"),
                      steps: [row("Start", "done"), row("Allow", "done"), row("Use", "current")],
                      statusHeading: "Status", title: "Phone camera", detail: "Live.", showsPurposePicker: false,
                      buttons: [{ action: "pause", title: "Pause", role: "secondary", identifier: "camera.intent.pause" }] }
        }
        const view = createTemporaryObject(workspaceView, testCase, { workspace: chrome(), taskPanels: task })
        const page = createTemporaryObject(activeComponent, testCase, { width: 900, height: 480, view: view,
            value: { page: "camera", pageIdentifier: "workspace.task.layout", animationDuration: 0.22 } })
        tryVerify(() => findByName(page, "camera.intent.pause") !== null, 5000, "the panels are drawn")
        const pause = findByName(page, "camera.intent.pause")
        tryVerify(() => pause.visible && pause.width > 0)
        mouseClick(pause)
        compare(view.pressed, ["camera:pause"])
    }

    function test_stripAndDockStayWhileALongTaskPageScrolls() {
        // The room the page has in a 900 x 540 window under the title band.
        const task = signatureTask()
        const view = createTemporaryObject(workspaceView, testCase, { workspace: chrome(), taskPanels: task })
        const page = createTemporaryObject(activeComponent, testCase, { width: 900, height: 480, view: view,
            value: { page: "signature", pageIdentifier: "workspace.task.layout", animationDuration: 0.22 } })
        const strip = findByName(page, "workspace.connection.card")
        const dock = findByName(page, "workspace.tools.card")
        const scroll = page.scroll
        tryVerify(() => findByName(page, "signature-pad.surface") !== null)
        // The panels' page is found in its own folder, with the task page's value.
        tryVerify(() => findByName(page, "signature-pad.intent.start") !== null, 5000, "the panels are drawn")
        tryVerify(() => scroll.contentHeight > scroll.height, 5000, "the page is longer than the room")
        // The strip 22 from the top, the dock 20 from the bottom, the page between them.
        compare(topOf(strip, page), 22)
        compare(topOf(dock, page) + dock.height, page.height - 20)
        compare(scroll.y, 22 + strip.height + 12)
        compare(scroll.y + scroll.height, topOf(dock, page) - 12)
        compare(findByName(page, "workspace.active.scrollBar").policy, ScrollBar.AlwaysOn)
        // The visible task page carries the layout's identifier; the hidden overview does not.
        const taskPage = findByName(page, "workspace.task.layout")
        verify(taskPage && taskPage.visible)
        verify(isInside(taskPage, findByName(page, "signature-pad.surface")))

        const stripAt = strip.mapToItem(page, 0, 0)
        const dockAt = dock.mapToItem(page, 0, 0)
        scroll.contentY = scroll.contentHeight - scroll.height
        verify(scroll.contentY > 0)
        compare(strip.mapToItem(page, 0, 0), stripAt)
        compare(dock.mapToItem(page, 0, 0), dockAt)
        // The dock is still there to press.
        mouseClick(findByName(dock, "workspace.overview.open"))
        compare(view.pressed, ["tab:overview"])
    }

    function test_aTabChangeFadesTheNewPageInOver22Hundredths_data() {
        return [ { tag: "motion", seconds: 0.22 }, { tag: "reduce motion", seconds: 0 } ]
    }

    function test_aTabChangeFadesTheNewPageInOver22Hundredths(data) {
        const view = createTemporaryObject(workspaceView, testCase, { workspace: chrome(), taskPanels: clipboardTask() })
        const page = createTemporaryObject(activeComponent, testCase, { width: 900, height: 480, view: view,
            value: { page: "connectionStatus", statusTitle: "Connection status", animationDuration: data.seconds } })
        // The first page comes as it is.
        verify(!page.tabChange.running)
        compare(findByName(page, "workspace.overview").parent.opacity, 1)
        page.value = { page: "clipboard", pageIdentifier: "workspace.task.layout", animationDuration: data.seconds }
        compare(page.tabChange.running, data.seconds > 0)
        if (data.seconds > 0) {
            compare(page.tabChange.duration, 220)
            compare(page.tabChange.easing.type, Easing.OutCubic)
        }
        tryVerify(() => !page.tabChange.running)
        compare(findByName(page, "workspace.task.layout").parent.opacity, 1)
    }

    function test_theScreenPagesActionsStayInSightAboveTheDock_data() {
        // The rooms of a 900 x 540 and a 900 x 620 window under the 52-point title band.
        const client = { eyebrow: "Viewer", title: "Studio connected", detail: "Waiting.", pillIcon: "clock",
                         pillColor: "orange", pillTitle: "Preparing",
                         canvas: { showsPicture: false, aspectRatio: 16 / 9, waitingTitle: "Preparing screen",
                                   waitingDetail: "The first frame will appear here when it arrives." },
                         stopTitle: "Stop screen", endTitle: "End connection" }
        const share = buttons => ({ heading: "Share this computer", detail: "Mirror or extend.",
            shareModeTitle: "Share mode", setupEnabled: true, setupOpacity: 1,
            modes: [{ mode: "mirror", title: "Mirror main display", identifier: "screen.mode.mirror", selected: true },
                    { mode: "extend", title: "Extended screen", identifier: "screen.mode.extend", selected: false }],
            buttons: buttons })
        const host = buttons => ({ title: "Screen sharing", icon: "display", fadeOnly: true, share: share(buttons),
            receive: { heading: "Receive another device's screen", detail: "Show a phone.",
                       status: "Waiting for the other device to share its screen", statusDetail: "Hint.",
                       exclusiveNote: "Note.", showsActions: false } })
        const start = [{ action: "start", title: "Start sharing", role: "primary", identifier: "screen.start", enabled: true }]
        const stop = [{ action: "stop", title: "Stop screen", role: "danger", identifier: "screen.stop", enabled: true }]
        const rows = []
        for (const height of [488, 568]) {
            rows.push({ tag: "client End connection " + height, height: height, page: "clientOverview",
                        client: client, host: ({}), names: ["workspace.end", "screen.stop"] })
            rows.push({ tag: "client Share this computer's camera " + height, height: height, page: "clientOverview",
                        client: Object.assign({}, client, { cameraShare: { action: "share",
                            title: "Share this computer's camera", identifier: "workspace.camera.share" } }),
                        host: ({}), names: ["workspace.camera.share", "workspace.end", "screen.stop"] })
            rows.push({ tag: "host Start sharing " + height, height: height, page: "hostOverview",
                        client: ({}), host: host(start), names: ["screen.start"] })
            rows.push({ tag: "host Stop screen " + height, height: height, page: "hostOverview",
                        client: ({}), host: host(stop), names: ["screen.stop"] })
        }
        return rows
    }

    function test_theScreenPagesActionsStayInSightAboveTheDock(data) {
        // Held outside the scrolling page, so nothing scrolls them under the dock or the strip.
        const values = chrome()
        values.strip.endTitle = null
        const view = createTemporaryObject(workspaceView, testCase, { workspace: values, hostWorkspace: data.host })
        const page = createTemporaryObject(activeComponent, testCase, { width: 900, height: data.height, view: view,
            value: { page: data.page }, client: data.client })
        const scroll = page.scroll
        const strip = findByName(page, "workspace.connection.card")
        const dock = findByName(page, "workspace.tools.card")
        tryVerify(() => findByName(page, data.names[0]) !== null)
        for (const name of data.names) {
            const control = findByName(page, name)
            verify(control.visible, name)
            verify(!isInside(scroll, control), name + " is outside the scrolling page")
            const top = topOf(control, page)
            verify(top >= topOf(strip, page) + strip.height, name + " is below the strip")
            verify(top + control.height <= topOf(dock, page), name + " is above the dock")
            const left = control.mapToItem(page, 0, 0).x
            verify(left >= 0 && left + control.width <= page.width, name + " lies within the window's width")
        }
        verify(scroll.y >= topOf(findByName(page, data.names[0]), page) + findByName(page, data.names[0]).height)
        compare(scroll.y + scroll.height, topOf(dock, page) - 12)
    }

    // The camera's button: shown only with an action, reached with Tab, pressed back to
    // the view; the status line says where the offer stands, with or without a button.
    Component {
        id: cameraShareView
        QtObject {
            property var pressed: []
            function pressFeature(feature, action) { pressed = pressed.concat([feature + ":" + action]) }
            function presentEndWorkspaceConfirmation() { pressed = pressed.concat(["end"]) }
        }
    }
    Component {
        id: clientActionsComponent
        ClientWorkspaceActions { width: 828 }
    }

    function test_theOwnCameraButtonIsShownOnlyWithAnActionAndReachedWithTab() {
        const view = createTemporaryObject(cameraShareView, testCase)
        const row = createTemporaryObject(clientActionsComponent, testCase, { view: view, value: {
            endTitle: "End connection",
            cameraShare: { status: "Waiting for the other computer to allow this computer's camera." } } })
        const end = findByName(row, "workspace.end")
        tryVerify(() => end.width > 0)
        const waiting = findByName(row, "workspace.camera.share")
        verify(waiting && !waiting.visible, "no button while the host decides")

        row.value = { endTitle: "End connection", cameraShare: { action: "stop", title: "Stop sharing camera",
                                                                 identifier: "workspace.camera.share.stop" } }
        const stop = findByName(row, "workspace.camera.share.stop")
        verify(stop.visible)
        compare(stop.Accessible.name, "Stop sharing camera")
        compare(stop.role, "danger")
        verify(stop.x + stop.width <= end.x, "before End connection, not over it")
        stop.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(end.activeFocus, "Tab goes on from the camera's button to End connection")
        keyClick(Qt.Key_Backtab)
        verify(stop.activeFocus, "and Backtab comes back to it")
        keyClick(Qt.Key_Space)
        compare(view.pressed, ["camera:share"])
    }

    // A registered feature's own buttons: drawn after the page's, before End connection,
    // in Tab's order, pressed back to the view with the feature's name and action.
    Component {
        id: featureButtonsView
        QtObject {
            property var pressed: []
            function pressFeature(feature, action) { pressed = pressed.concat([feature + ":" + action]) }
        }
    }
    function test_aFeaturesOwnButtonsAreDrawnAfterThePagesAndPressedByName() {
        const view = createTemporaryObject(featureButtonsView, testCase)
        const row = createTemporaryObject(clientActionsComponent, testCase, { view: view, value: {
            endTitle: "End connection",
            featureButtons: [{ feature: "one", action: "go", title: "Go", identifier: "workspace.one.go",
                               role: "secondary", enabled: true },
                             { feature: "two", action: "off", title: "Off", identifier: "workspace.two.off",
                               role: "danger", enabled: false }] } })
        const end = findByName(row, "workspace.end")
        tryVerify(() => end.width > 0)
        const go = findByName(row, "workspace.one.go")
        const off = findByName(row, "workspace.two.off")
        verify(go && go.visible && off && off.visible)
        compare(go.Accessible.name, "Go")
        compare(off.role, "danger")
        verify(!off.enabled)
        const left = (item) => item.mapToItem(row, 0, 0).x
        verify(left(go) + go.width <= left(off) && left(off) + off.width <= left(end), "in order, before End connection")
        go.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(end.activeFocus, "a disabled button is passed over")
        keyClick(Qt.Key_Backtab)
        verify(go.activeFocus)
        keyClick(Qt.Key_Space)
        compare(view.pressed, ["one:go"])
    }

    function test_theClientPageSaysWhereTheOwnCameraStands() {
        const canvas = { showsPicture: false, aspectRatio: 16 / 9 }
        const page = createTemporaryObject(clientComponent, testCase, { value: { canvas: canvas } })
        const status = findByName(page, "workspace.camera.share.status")
        verify(!status.visible, "nothing said without an offer")
        page.value = { canvas: canvas, cameraShare: { status: "This computer's camera is shared with the other computer." } }
        verify(status.visible)
        compare(status.Accessible.name, "This computer's camera is shared with the other computer.")
        compare(status.textFormat, Text.PlainText)
    }

    // ---- The client's viewer ----
    Component {
        id: clientComponent
        ClientWorkspacePage {
            width: 800
            view: QtObject {
                function viewerFrame() { return null }
                signal viewerFrameChanged()
            }
        }
    }

    function test_theFirstFrameEasesTheViewerToFullOpacity() {
        const canvas = { showsPicture: true, pictureRevealed: false, aspectRatio: 16 / 9 }
        const page = createTemporaryObject(clientComponent, testCase, { value: { canvas: canvas } })
        const reveal = findByName(page, "workspace.viewer.reveal")
        verify(reveal.visible)
        fuzzyCompare(reveal.opacity, 0.96, 0.001)
        page.value = { canvas: Object.assign({}, canvas, { pictureRevealed: true }) }
        verify(reveal.ease.running)
        compare(reveal.ease.duration, 320)
        compare(reveal.ease.to, 1)
        tryCompare(reveal, "opacity", 1)
    }
}
