import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "BackgroundPresence"
    width: 460
    height: 640
    when: windowShown
    visible: true

    // Presentation values in the shape the application hands the views.
    function button(label, role, identifier, key, action, height, fills) {
        return { label: label, role: role, identifier: identifier, key: key, action: action,
                 minimumHeight: height, fillsWidth: fills }
    }
    function approvalValues(shown, kind) {
        return {
            middle: "approval", preferredHeight: 360, showsApprovalCard: shown, showsInformationalCard: false,
            state: { symbol: "exclamationmark.bubble.fill",
                     tint: "attention", title: "Needs attention", detail: "Review the request",
                     caption: "Needs attention \u00b7 Review the request" },
            texts: { open: "Open Zorvalis", settings: "Settings", quit: "Quit Zorvalis" },
            approval: {
                kind: kind, symbol: "folder", eyebrow: "File transfer", title: "Receive 2 files?",
                detail: "<img src=http://127.0.0.1:9/x.png> and <b>b</b>.txt",
                facts: kind === "files" ? [{ label: "Connected device", value: "<i>Eve</i>" }] : [],
                hasCode: false, challenge: "", popoverBodyMaximumHeight: 0,
                cardBodyMaximumHeight: kind === "files" ? 260 : 0,
                allow: button("Accept", "primary", "background.request.allow", "default", "allow", 36, true),
                deny: button("Decline", "secondary", "background.request.deny", "none", "deny", 36, true)
            },
            notice: ({})
        }
    }
    function noticeValues(shown, conflict) {
        const buttons = conflict
            ? [button("Got it", "primary", "background.journey-conflict.acknowledge", "default", "dismiss", 32, false)]
            : [button("Got it", "secondary", "background.status.dismiss", "cancel", "dismiss", 32, false),
               button("Open Zorvalis", "primary", "background.status.open", "none", "openMainWindow", 32, false)]
        return {
            middle: "informational", preferredHeight: 300, showsApprovalCard: false, showsInformationalCard: shown,
            state: { symbol: "link.circle.fill", tint: "infoAccent", title: "Connected", detail: "Workspace connected",
                     caption: "Connected \u00b7 Workspace connected" },
            texts: { open: "Open Zorvalis", settings: "Settings", quit: "Quit Zorvalis" },
            approval: ({}),
            notice: { kind: conflict ? "journey_conflict" : "remote_end", popoverSymbol: "info.circle.fill",
                      cardSymbol: "info.circle.fill", cardEyebrow: "", title: "Anna ended the connection",
                      detail: "", iconTint: "accentDeep", iconFill: "accentSoft",
                      popoverButtons: buttons, cardButtons: buttons }
        }
    }

    Component {
        id: approvalCard
        BackgroundApprovalCard { width: 360; height: contentHeight }
    }
    Component {
        id: noticeCard
        BackgroundInformationalCard { width: 360; height: contentHeight }
    }
    Component {
        id: popover
        TrayPopover { width: 420; height: implicitHeight }
    }
    SignalSpy {
        id: acts
        signalName: "act"
    }

    function init() {
        acts.clear()
    }

    function test_approvalButtonsCarryTheirIdentifiersAndActions() {
        const card = createTemporaryObject(approvalCard, testCase, { presentation: approvalValues(true, "files") })
        acts.target = card
        const allow = findChild(card, "background.request.allow")
        const deny = findChild(card, "background.request.deny")
        verify(allow && deny)
        compare(allow.text, "Accept")
        compare(deny.text, "Decline")
        tryVerify(() => allow.width > 0 && allow.height >= 36)
        mouseClick(allow)
        mouseClick(deny)
        compare(acts.count, 2)
        compare(acts.signalArguments[0][0], "allow")
        compare(acts.signalArguments[1][0], "deny")
    }

    Component {
        id: shadowStage
        Rectangle {
            width: 460
            height: 400
            color: "white"
            property alias card: stagedCard
            BackgroundApprovalCard {
                id: stagedCard
                x: 50
                y: 40
                width: 360
                height: contentHeight
            }
        }
    }

    // The card's shadow is a soft blur that reaches far below and beside it and fades
    // away, not a few thin outlines hugging its edge.
    function test_theCardCastsABlurredShadowBelow() {
        const stage = createTemporaryObject(shadowStage, testCase,
                                            { "card.presentation": approvalValues(true, "control") })
        const card = stage.card
        tryVerify(() => card.height > 100)
        const bottom = card.y + card.height
        const middle = card.x + card.width / 2
        let image = null
        tryVerify(() => {
            image = grabImage(stage)
            return !Qt.colorEqual(image.pixel(middle, bottom + 6), "white")
        })
        // Darkness of a point: 0 on white, more the deeper the shadow.
        const shade = (x, y) => 1 - Qt.color(image.pixel(x, y)).hslLightness
        const near = shade(middle, bottom + 4)
        const mid = shade(middle, bottom + 16)
        const far = shade(middle, bottom + 30)
        verify(near > 0.02, "under the card: " + near)
        verify(near > mid && mid > far, [near, mid, far].join(" "))
        verify(far > 0.001, "30 below the card: " + far)
        verify(Qt.colorEqual(image.pixel(middle, bottom + 70), "white"), "gone 70 below")
        // Offset downwards: darker below the card than above it.
        verify(shade(middle, bottom + 10) > shade(middle, card.y - 10))
    }

    function test_cardsAreEmptyWhileTheirPanelIsNotShown() {
        const approval = createTemporaryObject(approvalCard, testCase, { presentation: approvalValues(false, "control") })
        verify(!approval.visible)
        compare(approval.contentHeight, 0)
        const notice = createTemporaryObject(noticeCard, testCase, { presentation: noticeValues(false, false) })
        verify(!notice.visible)
        compare(notice.contentHeight, 0)
        notice.presentation = noticeValues(true, false)
        verify(notice.visible)
        verify(notice.contentHeight > 100)
    }

    function test_returnPressesAllowWhenThePanelHasTheKeyboard() {
        const card = createTemporaryObject(approvalCard, testCase, { presentation: approvalValues(true, "control") })
        acts.target = card
        card.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(acts.count, 1)
        compare(acts.signalArguments[0][0], "allow")
        // Escape is the panel's: the card answers nothing with it.
        keyClick(Qt.Key_Escape)
        compare(acts.count, 1)
    }

    function test_noticeButtonsByKind() {
        const conflict = createTemporaryObject(noticeCard, testCase, { presentation: noticeValues(true, true) })
        acts.target = conflict
        const acknowledge = findChild(conflict, "background.journey-conflict.acknowledge")
        verify(acknowledge)
        verify(!findChild(conflict, "background.status.dismiss"))
        conflict.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(acts.signalArguments[0][0], "dismiss")

        const other = createTemporaryObject(noticeCard, testCase, { presentation: noticeValues(true, false) })
        acts.target = other
        acts.clear()
        const dismiss = findChild(other, "background.status.dismiss")
        const open = findChild(other, "background.status.open")
        verify(dismiss && open)
        tryVerify(() => open.width > 0)
        mouseClick(open)
        other.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Return) // no default button here
        compare(acts.count, 2)
        compare(acts.signalArguments[0][0], "openMainWindow")
        compare(acts.signalArguments[1][0], "dismiss")
    }

    function cameraValues(canChoose) {
        const values = approvalValues(true, "camera")
        values.preferredHeight = 500
        values.approval.popoverBodyMaximumHeight = 290
        values.approval.cardBodyMaximumHeight = 330
        values.cameraPurpose = !canChoose ? { shown: false, options: [] } : {
            shown: true, header: "How would you like to use this video?", nextStep: "After Allow, open your meeting app.",
            options: [ { direct: true, title: "Watch here", detail: "Open a window.", symbol: "play.rectangle",
                         identifier: "camera.purpose.watch", enabled: true, selected: false },
                       { direct: false, title: "Use in a meeting app", detail: "Choose the camera.", symbol: "video",
                         identifier: "camera.purpose.virtual", enabled: true, selected: true } ] }
        return values
    }
    function findItem(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findItem(children[i], name)
            if (found)
                return found
        }
        return null
    }
    SignalSpy {
        id: purposes
        signalName: "choosePurpose"
    }

    function test_cameraApprovalsCarryThePurposePickerWhileChoosingIsOpen() {
        for (const make of [approvalCard, popover]) {
            const view = createTemporaryObject(make, testCase, { presentation: cameraValues(false) })
            const picker = findItem(view, "camera.purpose")
            verify(picker)
            verify(!picker.visible)
            view.presentation = cameraValues(true)
            verify(picker.visible)
            purposes.target = view
            purposes.clear()
            const watch = findItem(view, "camera.purpose.watch")
            tryVerify(() => watch.height > 0)
            // Clicked once the columns around it have placed it.
            waitForRendering(view)
            mouseClick(watch)
            compare(purposes.count, 1)
            compare(purposes.signalArguments[0][0], true)
        }
        const card = createTemporaryObject(approvalCard, testCase, { presentation: cameraValues(true) })
        tryVerify(() => findItem(card, "background.approval.scrollingBody").height > 0)
        verify(findItem(card, "background.approval.scrollingBody").height <= 330)
    }

    function test_peerTextIsDrawnAsPlainText() {
        const card = createTemporaryObject(approvalCard, testCase, { presentation: approvalValues(true, "files") })
        const body = findChild(card, "cardBody.text")
        verify(body)
        compare(body.textFormat, Text.PlainText)
        compare(body.text, "<img src=http://127.0.0.1:9/x.png> and <b>b</b>.txt")
        const view = createTemporaryObject(popover, testCase, { presentation: approvalValues(true, "files") })
        tryCompare(view, "implicitHeight", 360)
        const caption = findChild(view, "background.popover.stateCaption")
        compare(caption.text, "Needs attention \u00b7 Review the request")
        compare(caption.textFormat, Text.PlainText)
    }

    function textsOutside(root, outer) {
        const found = []
        const left = outer.mapToItem(null, 0, 0).x
        const right = left + outer.width
        const visit = item => {
            if (!item || !item.visible || item.opacity === 0)
                return
            if (item.text !== undefined && item.contentWidth !== undefined && item.text !== "") {
                const at = item.mapToItem(null, 0, 0).x
                if (at < left - 0.5 || at + Math.min(item.width, item.contentWidth) > right + 0.5
                        || item.contentWidth > item.width + 0.5)
                    found.push((item.objectName || "text") + " " + at + "+" + item.contentWidth + "/" + item.width)
            }
            const children = item.children || []
            for (let i = 0; i < children.length; ++i)
                visit(children[i])
        }
        visit(root)
        return found
    }
    // A 128-letter name wraps inside the approval card and the popover.
    function test_aLongNameStaysInsideTheCardAndThePopover() {
        const values = approvalValues(true, "control")
        const name = "\u2068" + "W".repeat(128) + "\u2069"
        values.approval.kind = "workspace"
        values.approval.eyebrow = "Pairing with " + name
        values.approval.title = "Allow " + name + " to connect?"
        values.approval.detail = name + " wants to connect"
        values.approval.facts = [{ label: "Connected device", value: "W".repeat(128) }]
        values.approval.hasCode = true
        values.approval.challenge = "482913"
        const card = createTemporaryObject(approvalCard, testCase, { presentation: values })
        verify(card.contentHeight > 0)
        compare(textsOutside(card, card), [])
        const view = createTemporaryObject(popover, testCase, { presentation: values })
        compare(textsOutside(view, view), [])
    }

    // Content taller than the state's height makes the popover taller: the answers and
    // the footer stay whole below a long file list and a wrapped fact label.
    function test_thePopoverGrowsToShowItsAnswersAndFooter() {
        const values = approvalValues(true, "files")
        values.approval.detail = "Quarterly report final.pdf, Site photos (1).jpg, Contract draft v7.docx, ".repeat(12)
        values.approval.facts = [{ label: "Connected device", value: "Anna's tablet" },
                                 { label: "Files", value: "14 files, 1.2 GB" }]
        const view = createTemporaryObject(popover, testCase, { presentation: values })
        const names = ["background.request.allow", "background.request.deny", "background.popover.open",
                       "background.popover.quit"]
        const inside = () => names.every(name => {
            const item = findItem(view, name)
            const at = item.mapToItem(view, 0, 0)
            return item.height > 0 && at.y >= 0 && at.y + item.height <= view.height
        })
        tryVerify(inside, 5000)
        verify(view.implicitHeight > 360, view.implicitHeight)
        // Back to a short body, back to the state's height.
        view.presentation = approvalValues(true, "files")
        tryCompare(view, "implicitHeight", 360)
        verify(inside())
    }

    // As on the card: Return answers Allow while the popover shows an approval, and
    // nothing while it shows a notice; the eyebrow is in the accent, not the state's tint.
    function test_thePopoversReturnIsAllowAndItsEyebrowIsInTheAccent() {
        const view = createTemporaryObject(popover, testCase, { presentation: approvalValues(true, "control") })
        acts.target = view
        view.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(acts.count, 1)
        compare(acts.signalArguments[0][0], "allow")
        keyClick(Qt.Key_Enter)
        compare(acts.count, 2)
        const eyebrow = findItem(view, "background.popover.eyebrow")
        verify(eyebrow)
        compare(eyebrow.color, view.TessalyTokens.accent)
        verify(eyebrow.color !== view.tint)

        view.presentation = noticeValues(true, false)
        keyClick(Qt.Key_Return)
        compare(acts.count, 2)
    }

    // Long labels share the popover's width row by row instead of running past its edge.
    function test_thePopoversNoticeButtonsStayInsideItsWidth() {
        const values = noticeValues(true, false)
        values.notice.popoverButtons = [
            button("Dismiss this notice and keep the connection as it is now", "secondary", "", "none", "dismiss", 42, false),
            button("Open Zorvalis and review the connection with Anna", "primary", "", "none", "openMainWindow", 42, false)]
        const view = createTemporaryObject(popover, testCase, { presentation: values })
        const actions = findItem(view, "background.popover.noticeActions")
        verify(actions)
        tryVerify(() => actions.rows > 1)
        let buttons = 0
        for (const slot of [actions.primary, actions.secondary]) {
            verify(slot.visible && slot.width > 0)
            const at = slot.mapToItem(view, 0, 0)
            verify(at.x >= 0 && at.x + slot.width <= view.width, slot.text + " inside the popover")
            buttons += 1
        }
        compare(buttons, 2)
        // Primary first.
        verify(actions.primary.y <= actions.secondary.y)
        compare(actions.primary.text, "Open Zorvalis and review the connection with Anna")
    }

    // (surface, focused control, key) -> action: a focused button takes Return, Enter
    // and Space itself; Allow answers Return only while no button holds the keyboard.
    function test_keysActOnTheFocusedControlNeverGrantingForAnother() {
        const rows = [
            // [surface, focused, key, action or "" for none]
            [approvalCard, "background.request.deny", Qt.Key_Return, "deny"],
            [approvalCard, "background.request.deny", Qt.Key_Enter, "deny"],
            [approvalCard, "background.request.deny", Qt.Key_Space, "deny"],
            [approvalCard, "background.request.allow", Qt.Key_Return, "allow"],
            [approvalCard, "", Qt.Key_Return, "allow"],
            [approvalCard, "background.request.deny", Qt.Key_Escape, ""],
            [popover, "background.request.deny", Qt.Key_Return, "deny"],
            [popover, "background.popover.settings", Qt.Key_Return, "settings"],
            [popover, "background.popover.open", Qt.Key_Space, "open"],
            [popover, "background.popover.quit", Qt.Key_Return, "quit"],
            [popover, "", Qt.Key_Return, "allow"],
            [noticeCard, "background.status.open", Qt.Key_Return, "openMainWindow"],
            [noticeCard, "background.status.open", Qt.Key_Escape, "dismiss"],
            [noticeCard, "", Qt.Key_Return, ""],
        ]
        for (const [surface, focused, key, action] of rows) {
            const values = surface === noticeCard ? noticeValues(true, false) : approvalValues(true, "control")
            const view = createTemporaryObject(surface, testCase, { presentation: values })
            acts.target = view
            acts.clear()
            const control = focused === "" ? view : findItem(view, focused)
            verify(control, focused)
            tryVerify(() => control.width > 0)
            control.forceActiveFocus(Qt.TabFocusReason)
            keyClick(key)
            const said = acts.count > 0 ? acts.signalArguments[0][0] : ""
            compare(said, action, `${focused || "no control"} + key ${key}`)
            compare(acts.count, action === "" ? 0 : 1)
            view.destroy()
        }
    }

    // The popover opens on its first answer with the ring shown; Tab walks the answers,
    // Open, Settings and Quit last, then round; Backtab from the first answer stays there.
    function test_thePopoverOpensOnItsFirstAnswerAndQuitComesLast() {
        const view = createTemporaryObject(popover, testCase, { presentation: approvalValues(true, "control") })
        const allow = findItem(view, "background.request.allow")
        tryVerify(() => allow.width > 0)
        verify(view.focusFirst())
        verify(allow.activeFocus)
        const ring = findItem(allow, "kit.focusMark")
        verify(ring && ring.visible, "the ring shows on the first answer")
        const order = ["background.request.deny", "background.popover.open", "background.popover.settings",
                       "background.popover.quit", "background.request.allow"]
        for (const name of order) {
            keyClick(Qt.Key_Tab)
            verify(findItem(view, name).activeFocus, name)
        }
        verify(view.focusFirst())
        keyClick(Qt.Key_Backtab)
        verify(allow.activeFocus, "Backtab does not wrap round to Quit")

        // A notice opens on its first button, the state alone on Open.
        view.presentation = noticeValues(true, false)
        verify(view.focusFirst())
        verify(findItem(view, "background.popover.noticeActions").primary.activeFocus)
        view.presentation = Object.assign(noticeValues(true, false), { middle: "state" })
        verify(view.focusFirst())
        verify(findItem(view, "background.popover.open").activeFocus)
    }

    // A panel's card keeps Tab among its own buttons and goes round.
    function test_aCardsTabGoesRoundItsButtons() {
        const card = createTemporaryObject(approvalCard, testCase, { presentation: approvalValues(true, "control") })
        const allow = findItem(card, "background.request.allow")
        const deny = findItem(card, "background.request.deny")
        tryVerify(() => allow.width > 0)
        verify(card.focusFirst())
        verify(allow.activeFocus && findItem(allow, "kit.focusMark").visible)
        keyClick(Qt.Key_Tab)
        verify(deny.activeFocus)
        keyClick(Qt.Key_Tab)
        verify(allow.activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(deny.activeFocus)
        verify(!card.focusFirst(), "a control that holds the keyboard keeps it")
        verify(deny.activeFocus)
    }
}
