import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "HomeSheets"
    width: 700
    height: 900
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    function button(action, title, style, shortcut, identifier) {
        return { action: action, title: title, style: style, shortcut: shortcut || "none", identifier: identifier || "" }
    }

    Component {
        id: sheetComponent
        FocusedSheet {
            property var pressed: []
            x: 24; y: 24; width: 532
            onActivated: action => pressed.push(action)
        }
    }
    Component {
        id: buttonComponent
        SheetButton {}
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

    function test_makersSizes() {
        const primary = createTemporaryObject(buttonComponent, testCase,
            { model: button("a", "Try again", "primary") })
        const secondary = createTemporaryObject(buttonComponent, testCase,
            { model: button("b", "Back", "secondary") })
        const destructive = createTemporaryObject(buttonComponent, testCase,
            { model: button("c", "End", "destructive") })
        compare(primary.height, 40)
        compare(primary.labelSize, 14)
        verify(primary.width >= 82)
        compare(secondary.height, 40)
        compare(secondary.labelSize, 14)
        verify(secondary.width >= 68)
        compare(destructive.height, 42)
        compare(destructive.labelSize, 17)
        verify(destructive.width >= 82)
        compare(destructive.role, "danger")
        // A label wider than the minimum: the button is the label plus its padding, once.
        const wide = createTemporaryObject(buttonComponent, testCase,
            { model: button("d", "Open the shared folder", "primary") })
        metrics.font = wide.contentItem.font
        metrics.text = wide.text
        fuzzyCompare(wide.width, metrics.advanceWidth + 2 * wide.look.horizontalPadding, 2)
        // Its label is centred in the 40 points.
        fuzzyCompare(wide.contentItem.y + wide.contentItem.height / 2, 20, 1)
    }
    TextMetrics { id: metrics }

    function test_returnAndEscapeAnswerOnlyWhileActive_data() {
        return [
            { tag: "notice: Return is OK", kind: "notice",
              buttons: [button("noticeOK", "OK", "primary", "return")], key: Qt.Key_Return, expected: ["noticeOK"] },
            { tag: "end card: Return does nothing", kind: "endWorkspace",
              buttons: [button("endConfirm", "End connection", "destructive", "none", "workspace.end.confirm"),
                        button("endCancel", "Cancel", "secondary", "escape")],
              key: Qt.Key_Return, expected: [] },
            { tag: "end card: Escape cancels", kind: "endWorkspace",
              buttons: [button("endConfirm", "End connection", "destructive", "none", "workspace.end.confirm"),
                        button("endCancel", "Cancel", "secondary", "escape")],
              key: Qt.Key_Escape, expected: ["endCancel"] },
            { tag: "control: Escape denies", kind: "controlDecision",
              buttons: [button("controlAllow", "Allow", "primary", "return"),
                        button("controlDeny", "Deny", "secondary", "escape")],
              key: Qt.Key_Escape, expected: ["controlDeny"] },
            { tag: "journey conflict: Return is Got it", kind: "journeyConflict",
              buttons: [button("journeyConflictAcknowledge", "Got it", "primary", "return",
                               "workspace.journey-conflict.acknowledge")],
              key: Qt.Key_Return, expected: ["journeyConflictAcknowledge"] },
            { tag: "outcome without Try again: Return does nothing", kind: "requestOutcome",
              buttons: [button("requestBack", "Back", "secondary")], key: Qt.Key_Return, expected: [] },
        ]
    }

    function test_returnAndEscapeAnswerOnlyWhileActive(data) {
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: data.kind, width: 580, eyebrow: "E", title: "T", detail: "", buttons: data.buttons } })
        testCase.forceActiveFocus()
        keyClick(data.key)
        compare(sheet.pressed, data.expected)
        sheet.active = false
        keyClick(data.key)
        compare(sheet.pressed, data.expected)
    }

    // The home's layer over a page with a control of its own: the sheet takes the focus
    // as it opens (its primary, ring shown), Tab and Backtab stay inside, Return presses
    // the focused button (never the default for it), Escape answers the way out.
    Component {
        id: modalComponent
        Item {
            width: 700; height: 800
            property alias sheets: sheetLayer
            property alias behind: behindButton
            property var pressed: []
            TessalyButton { id: behindButton; objectName: "behind"; text: "Behind"; x: 10; y: 10 }
            FocusedSheetLayer {
                id: sheetLayer
                anchors.fill: parent
                reduceMotion: true
                fadeDuration: 0
                view: QtObject {
                    property var focusedSheet: ({ kind: "none" })
                    function pressSheet(action) { sheetLayer.parent.pressed.push(action) }
                }
            }
        }
    }

    function test_theSheetTakesAndKeepsTheKeyboard_data() {
        const end = [button("endConfirm", "End connection", "destructive", "none", "workspace.end.confirm"),
                     button("endCancel", "Cancel", "secondary", "escape", "workspace.end.cancel")]
        const control = [button("controlAllow", "Allow", "primary", "return", "workspace.attention.allow"),
                         button("controlDeny", "Deny", "secondary", "escape", "workspace.attention.deny")]
        const dismiss = [button("disconnectedDismiss", "Dismiss", "primary", "return", "workspace.end.notice.dismiss")]
        return [
            // keys: Tab presses before the key; first: who holds the focus as it opens.
            { tag: "end card: opens on Cancel, Return cancels", kind: "endWorkspace", buttons: end,
              escape: "endCancel", first: "workspace.end.cancel", tabs: 0, key: Qt.Key_Return, expected: ["endCancel"] },
            { tag: "end card: Return on the focused End ends", kind: "endWorkspace", buttons: end, escape: "endCancel",
              first: "workspace.end.cancel", tabs: 1, key: Qt.Key_Return, expected: ["endConfirm"] },
            { tag: "control: Return on Deny denies", kind: "controlDecision", buttons: control, escape: "controlDeny",
              first: "workspace.attention.allow", tabs: 1, key: Qt.Key_Return, expected: ["controlDeny"] },
            { tag: "control: Tab goes round to Allow", kind: "controlDecision", buttons: control,
              escape: "controlDeny", first: "workspace.attention.allow", tabs: 2, key: Qt.Key_Space,
              expected: ["controlAllow"] },
            { tag: "disconnected: Escape dismisses", kind: "workspaceDisconnected", buttons: dismiss,
              escape: "disconnectedDismiss", first: "workspace.end.notice.dismiss", tabs: 3, key: Qt.Key_Escape,
              expected: ["disconnectedDismiss"] },
        ]
    }

    function test_theSheetTakesAndKeepsTheKeyboard(data) {
        const home = createTemporaryObject(modalComponent, testCase)
        home.behind.forceActiveFocus(Qt.TabFocusReason)
        home.sheets.view.focusedSheet = { kind: data.kind, width: 580, eyebrow: "E", title: "T", detail: "",
                                         buttons: data.buttons, escapeAction: data.escape }
        const first = findByName(home.sheets, data.first)
        verify(first)
        tryVerify(() => first.activeFocus, 5000, "the focus moves in")
        verify(findByName(first, "kit.focusMark").visible, "with the ring")
        for (let i = 0; i < data.tabs; ++i) {
            keyClick(Qt.Key_Tab)
            verify(!home.behind.activeFocus, "Tab stays inside")
        }
        keyClick(Qt.Key_Backtab)
        verify(!home.behind.activeFocus, "Backtab stays inside")
        keyClick(Qt.Key_Tab)
        keyClick(data.key)
        compare(home.pressed, data.expected)

        home.sheets.view.focusedSheet = { kind: "none" }
        tryVerify(() => home.behind.activeFocus, 5000, "the focus goes back where it was")
    }

    // B's wait for A (one Cancel, focused) turns into "Do the numbers match?" in the same
    // sheet: the focus goes to Yes with the ring, so Return confirms; No tabbed to says No.
    function test_aSheetAskingAnewFocusesItsPrimary_data() {
        return [
            { tag: "Return on Yes confirms", tabs: 0, expected: ["requestConfirm"] },
            { tag: "Return on No says no", tabs: 1, expected: ["requestCancel"] },
        ]
    }

    function test_aSheetAskingAnewFocusesItsPrimary(data) {
        const home = createTemporaryObject(modalComponent, testCase)
        const request = primary => ({ kind: "workspaceRequest", width: 580, request: {
            eyebrow: "E", title: primary ? "Do the numbers match?" : "Waiting", detail: "", symbol: "link",
            showsDeviceSummary: false, peerName: "A", peerDetail: "", facts: [], challenge: "048213",
            primary: primary ? button("requestConfirm", "Yes", "fillPrimary", "return", "workspace.request.primary")
                             : null,
            secondary: button("requestCancel", primary ? "No" : "Cancel", primary ? "fillSecondary" : "secondary",
                              "none", "workspace.request.secondary") } })
        home.sheets.view.focusedSheet = request(false)
        tryVerify(() => home.sheets.Window.activeFocusItem && home.sheets.Window.activeFocusItem.text === "Cancel",
                  5000, "the wait's Cancel takes the focus")
        home.sheets.view.focusedSheet = request(true)
        const yes = findByName(home.sheets, "workspace.request.primary")
        tryVerify(() => yes.activeFocus, 5000, "Yes takes the focus as the question changes")
        verify(findByName(yes, "kit.focusMark").visible, "with the ring")
        for (let i = 0; i < data.tabs; ++i)
            keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Return)
        compare(home.pressed, data.expected)
    }

    function test_requestSheetReturnAllowsAndShowsTheCode() {
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "workspaceRequest", width: 580, request: {
                eyebrow: "File transfer", title: "Allow Anna to connect?", detail: "", symbol: "link",
                showsDeviceSummary: false, peerName: "Anna", peerDetail: "", peerIcon: "pc", facts: [],
                challenge: "048213",
                primary: button("requestAllow", "Allow", "fillPrimary", "return", "workspace.request.allow"),
                secondary: button("requestDeny", "Deny", "fillSecondary", "none", "workspace.request.deny") } } })
        const code = findByName(sheet, "requestSheet.code")
        verify(code.visible)
        compare(code.Accessible.name.indexOf("0") >= 0, true)
        const allow = findByName(sheet, "workspace.request.allow")
        const deny = findByName(sheet, "workspace.request.deny")
        verify(allow && deny)
        compare(allow.width, deny.width)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Return)
        compare(sheet.pressed, ["requestAllow"])
    }

    function test_cameraBodyScrollsWithin300AndButtonsStayVisible() {
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            purposePicker: pickerComponent,
            sheet: { kind: "cameraDecision", width: 620, eyebrow: "Computer camera", title: "Allow Anna to send its camera?",
                     detail: "Only allow a device you recognize.",
                     buttons: [button("cameraAllow", "Allow", "primary", "return", "workspace.attention.allow"),
                               button("cameraDeny", "Deny", "secondary", "escape", "workspace.attention.deny")] } })
        const body = findByName(sheet, "focusedMessage.body")
        tryCompare(body, "height", 300)
        verify(body.contentHeight > 300)
        const allow = findByName(sheet, "workspace.attention.allow")
        // Once the button row has been laid out.
        tryVerify(() => allow.mapToItem(sheet, 0, 0).y >= 300)
        const bottom = allow.mapToItem(sheet, 0, allow.height).y
        verify(bottom <= sheet.height + 0.5, "the buttons stay inside the sheet")
    }

    Component {
        id: pickerComponent
        Rectangle { height: 500; color: "grey" }
    }

    // The home bridge as the layer uses it.
    Component {
        id: cameraLayerComponent
        FocusedSheetLayer {
            width: 700; height: 800
            view: QtObject {
                property var focusedSheet: ({ kind: "cameraDecision", width: 620, eyebrow: "Computer camera",
                                              title: "Allow Anna to send its camera?", detail: "Only allow a device you recognize.",
                                              buttons: [] })
                property var cameraPurpose: ({ shown: false, options: [] })
                property var chosen: []
                function chooseCameraPurpose(direct) { chosen.push(direct) }
                function pressSheet(action) {}
            }
        }
    }

    function test_cameraSheetShowsThePickerOnlyWhileChoosingIsOpenAndTapsReachTheModel() {
        const layer = createTemporaryObject(cameraLayerComponent, testCase)
        // Once the sheet has come in.
        tryCompare(layer, "opacity", 1)
        const slot = findByName(layer, "cameraDecision.purposePicker")
        verify(slot && slot.item)
        verify(!slot.item.visible)
        layer.view.cameraPurpose = { shown: true, header: "How would you like to use this video?", nextStep: "After Allow, the viewing window opens when video arrives.",
            unavailable: "Virtual camera is unavailable. You can still watch here.",
            options: [ { direct: true, title: "Watch here", detail: "Open a separate viewing window.", symbol: "play.rectangle",
                         identifier: "camera.purpose.watch", enabled: true, selected: false },
                       { direct: false, title: "Use in a meeting app", detail: "Choose the camera.", symbol: "video",
                         identifier: "camera.purpose.virtual", enabled: false, selected: true } ] }
        verify(slot.item.visible)
        const watch = findByName(slot.item, "camera.purpose.watch")
        const virt = findByName(slot.item, "camera.purpose.virtual")
        verify(watch && virt)
        tryVerify(() => watch.height > 0 && virt.height > 0)
        // Clicked once the columns around them have placed them.
        waitForRendering(layer)
        mouseClick(virt)
        mouseClick(watch)
        compare(layer.view.chosen, [true])
    }

    function test_clipboardTextIsCutAtEightLines() {
        let lines = []
        for (let i = 1; i <= 20; ++i)
            lines.push("Line " + i)
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "clipboardDecision", width: 620, eyebrow: "Clipboard", title: "Copy this text?", detail: "",
                     clipboard: { isImage: false, text: lines.join("\n") }, buttons: [] } })
        const body = findByName(sheet, "clipboardPreview.textBody")
        verify(body.truncated)
        compare(body.lineCount, 8)
    }

    function test_undecodableThumbnailShowsTheCameraIconAndTheSizeLines() {
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "clipboardDecision", width: 620, eyebrow: "Clipboard", title: "Copy this image?", detail: "",
                     clipboard: { isImage: true, text: "", thumbnail: "", dimensions: "1920 × 1080",
                                  byteCount: "2.5 MB", imageLabel: "Image from the other device" }, buttons: [] } })
        verify(findByName(sheet, "clipboardPreview.placeholder").visible)
        verify(!findByName(sheet, "clipboardPreview.thumbnail").visible)
        compare(findByName(sheet, "clipboardPreview.dimensions").text, "1920 × 1080")
        compare(findByName(sheet, "clipboardPreview.tile").width, 128)
        // The picture is read out by the name the view model gives it.
        compare(findByName(sheet, "clipboardPreview.tile").Accessible.name, "Image from the other device")
    }

    function test_windowListScrollsInsideTheTitleBlock() {
        let lines = []
        for (let i = 1; i <= 30; ++i)
            lines.push("• Editor · Window " + i)
        const sheet = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "windowReturn", width: 620, eyebrow: "Extend window recovery",
                     title: "Move windows back to this computer?", detail: "This moves only ordinary app windows.\n\n" + lines.join("\n"),
                     buttons: [button("windowReturnMove", "Move windows back to this computer", "primary", "return"),
                               button("windowReturnCancel", "Cancel", "secondary", "escape")] } })
        const block = findByName(sheet, "focusedMessage.titleBlock")
        tryCompare(block, "height", 220)
        verify(block.contentHeight > 220)
    }

    function test_emptyDetailAddsNoLine() {
        const withDetail = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention", detail: "x", buttons: [] } })
        const without = createTemporaryObject(sheetComponent, testCase, {
            sheet: { kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention", detail: "", buttons: [] } })
        verify(!findByName(without, "focusedMessage.detail").visible)
        verify(without.height < withDetail.height)
    }

    // A lost connection's card that names the cut transfer shows it below its detail;
    // without one, the note takes no room.
    function test_theNoteLiesBelowTheDetailAndTakesNoRoomWhenEmpty() {
        const card = { kind: "workspaceDisconnected", width: 580, eyebrow: "Reconnect needed",
                       title: "Connection disconnected", detail: "This connection is no longer valid.",
                       buttons: [button("disconnectedDismiss", "Got it", "primary", "return")] }
        const without = createTemporaryObject(sheetComponent, testCase, { sheet: card })
        const withNote = createTemporaryObject(sheetComponent, testCase, {
            sheet: Object.assign({}, card, { noteTitle: "Transfer interrupted",
                                             noteDetail: "The connection was lost during the transfer." }) })
        verify(!findByName(without, "focusedMessage.note").visible)
        verify(findByName(withNote, "focusedMessage.note").visible)
        compare(findByName(withNote, "focusedMessage.noteTitle").text, "Transfer interrupted")
        const detail = findByName(withNote, "focusedMessage.detail")
        const note = findByName(withNote, "focusedMessage.noteTitle")
        verify(note.mapToItem(withNote, 0, 0).y >= detail.mapToItem(withNote, 0, detail.height).y)
        verify(without.height < withNote.height)
    }

    Component {
        id: fileControlsComponent
        FileControls { width: 400 }
    }

    // The bar is the kit's own, so the window draws what the gallery shows: its fill is the
    // share of the transfer, clamped to the track.
    function test_theFileProgressBarFillsItsShareOfTheTrack_data() {
        return [
            { tag: "42", progress: 42, share: 0.42 },
            { tag: "none yet", progress: 0, share: 0 },
            { tag: "past the end", progress: 150, share: 1 },
        ]
    }
    function test_theFileProgressBarFillsItsShareOfTheTrack(data) {
        const controls = createTemporaryObject(fileControlsComponent, testCase,
            { controls: { title: "Receiving", detail: "Received 12.6 MB", progress: data.progress, actions: [] } })
        const bar = findByName(controls, "workspace.files.progress")
        const fill = findByName(controls, "workspace.files.progress.fill")
        verify(bar && fill)
        verify(bar.visible)
        compare(bar.width, 400)
        fuzzyCompare(fill.width, 400 * data.share, 0.5)
        compare(fill.color, controls.TessalyTokens.accent)
        // Without a transfer under way there is no bar and no band for it.
        controls.controls = { title: "Ready", detail: "", actions: [] }
        verify(!bar.visible)
    }

    Component {
        id: fileCenterComponent
        FileTransferCenter { width: 560; title: "File transfer" }
    }
    Component {
        id: tallPanelsComponent
        Rectangle { height: 170; color: "transparent" }
    }

    // The page shows the panels, then the controls once an offer waits or a transfer runs:
    // the controls then sit where they would had the panels never been there.
    function test_theFileControlsTakeThePanelsPlaceWithoutABand() {
        const controls = { title: "Waiting for the other device to receive 3 files", detail: "one.txt · 300 KB",
                           actions: [] }
        const fresh = createTemporaryObject(fileCenterComponent, testCase, { controls: controls })
        const after = createTemporaryObject(fileCenterComponent, testCase, { controls: controls,
                                                                              panels: tallPanelsComponent })
        verify(fresh && after)
        tryVerify(() => after.height > fresh.height + 100)
        after.panels = null
        tryCompare(after, "height", fresh.height)
        const title = findByName(after, "workspace.files.title")
        compare(title.mapToItem(after, 0, 0).y, findByName(fresh, "workspace.files.title").mapToItem(fresh, 0, 0).y)
    }
}
