import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "TaskPanels"
    width: 1000
    height: 800
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    // The bridge as the active page reads it: values in, presses recorded.
    Component {
        id: viewComponent
        QtObject {
            property var taskPanels: ({})
            property var sheetControls: ({ files: { title: "Sending", detail: "Sent 2 MB", actions: [] } })
            property var pressed: []
            property var controlsPressed: []
            function pressTask(action) { pressed.push(action) }
            function pressSheetControl(action) { controlsPressed.push(action) }
            function presentEndWorkspaceConfirmation() {}
        }
    }
    Component {
        id: pageComponent
        ActiveWorkspacePage { anchors.fill: parent }
    }
    // The file panels alone: the file centre around them also builds the status card,
    // whose progress bar leaves Qt's pixmap cache allocated at exit.
    Component {
        id: filePanelsComponent
        FileTaskPanels { width: 900 }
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

    function button(action, identifier, enabled) {
        return { action: action, title: action, role: "primary", identifier: identifier, enabled: enabled }
    }

    function clipboard(cancel, getEnabled) {
        return {
            sendHeading: "Send from this computer", sendDetail: "Send text.", kindText: "Text is on this computer's clipboard.",
            send: button("clipboardSend", "workspace.clipboard.send-content", true),
            cancel: cancel ? { action: "clipboardCancel", title: "Cancel send", role: "bordered",
                               identifier: "workspace.clipboard.cancel-send", enabled: true } : null,
            getHeading: "Get from the other device", getDetail: "Bring it here.",
            getUnavailable: getEnabled ? null : "The other device does not share its clipboard.",
            get: button("clipboardGet", "workspace.clipboard.get", getEnabled)
        }
    }

    function files(choose, problem) {
        return {
            sendHeading: "Send files", sendDetail: "Send files.", limitLine: "Up to 16 files",
            result: problem ? { title: "Files were not sent", detail: "Check the connection.", problem: true } : null,
            choose: choose ? button("filesChoose", "workspace.files.choose", true) : null,
            receiveHeading: "Receive files", receiveFolder: "~/Downloads", safety: "Nothing moves.",
            receivedSummary: null, receivedNames: null,
            receiveAction: button("filesOpenFolder", "workspace.files.open-folder", true)
        }
    }

    function makePage(page, task) {
        const view = createTemporaryObject(viewComponent, testCase, { taskPanels: task })
        const root = createTemporaryObject(pageComponent, testCase, { view: view, value: { page: page } })
        waitForRendering(root)
        return { view: view, root: root }
    }

    function test_clipboardPageCarriesItsIdentifiersAndSendsTheDrawnActions() {
        const made = makePage("clipboard", {
            card: { title: "Clipboard", icon: "clipboard", panels: "clipboard",
                    accessibilityIdentifier: "workspace.clipboard.surface", outerIdentifier: null },
            clipboard: clipboard(false, false)
        })
        tryVerify(() => findByName(made.root, "workspace.clipboard.surface") !== null)
        const cancel = findByName(made.root, "workspace.clipboard.cancel-send")
        verify(!cancel || !cancel.visible)
        const get = findByName(made.root, "workspace.clipboard.get")
        verify(!get.enabled)
        verify(findByName(made.root, "workspace.clipboard.get.unavailable").visible)
        const send = findByName(made.root, "workspace.clipboard.send-content")
        mouseClick(send)
        mouseClick(get)
        compare(made.view.pressed, ["clipboardSend"])
    }

    function test_cancelShowsBesideSend() {
        const made = makePage("clipboard", {
            card: { title: "Clipboard", icon: "clipboard", panels: "clipboard",
                    accessibilityIdentifier: "workspace.clipboard.surface" },
            clipboard: clipboard(true, true)
        })
        const cancel = findByName(made.root, "workspace.clipboard.cancel-send")
        tryVerify(() => cancel && cancel.visible && cancel.width > 0)
        verify(!findByName(made.root, "workspace.clipboard.get.unavailable").visible)
        mouseClick(cancel)
        compare(made.view.pressed, ["clipboardCancel"])
    }

    function makeFilePanels(value) {
        const view = createTemporaryObject(viewComponent, testCase, {})
        const root = createTemporaryObject(filePanelsComponent, testCase, { view: view, value: value })
        waitForRendering(root)
        return { view: view, root: root }
    }

    function test_filePanelsSendTheDrawnActions() {
        const made = makeFilePanels(files(true, true))
        const choose = findByName(made.root, "workspace.files.choose")
        tryVerify(() => choose && choose.visible)
        verify(findByName(made.root, "workspace.files.result").visible)
        mouseClick(choose)
        mouseClick(findByName(made.root, "workspace.files.open-folder"))
        compare(made.view.pressed, ["filesChoose", "filesOpenFolder"])
    }

    function test_noSendCapabilityLeavesTheSendPanelWithoutAButton() {
        const made = makeFilePanels(files(false, false))
        tryVerify(() => findByName(made.root, "workspace.files.open-folder") !== null)
        const choose = findByName(made.root, "workspace.files.choose")
        verify(!choose || !choose.visible)
        verify(!findByName(made.root, "workspace.files.result").visible)
    }

    function test_aFailedReceiveIsToldInTheReceivePanelInsteadOfItsSafetyLine() {
        const value = files(true, false)
        value.safety = ""
        value.receiveResult = { title: "Transfer interrupted", detail: "A file changed on the other device.", problem: true }
        const made = makeFilePanels(value)
        const line = findByName(made.root, "workspace.files.receive.result")
        tryVerify(() => line && line.visible && line.height > 0)
        compare(line.Accessible.name, "Transfer interrupted. A file changed on the other device.")
        const receivePanel = findByName(made.root, "workspace.files.receive")
        const inPanel = line.mapToItem(receivePanel, 0, 0)
        verify(inPanel.x >= 0 && inPanel.y >= 0 && inPanel.y + line.height <= receivePanel.height)
        verify(!findByName(made.root, "workspace.files.result").visible)
        verify(!findByName(made.root, "workspace.files.safety").visible)
    }

    function test_aMissingPanelFileLeavesTheFramedPageStanding() {
        const made = makePage("signature", {
            card: { title: "Signature Pad", icon: "signature", panels: "signature",
                    accessibilityIdentifier: "workspace.intent.continuation",
                    outerIdentifier: "workspace.secondary-tools" }
        })
        tryVerify(() => findByName(made.root, "workspace.secondary-tools") !== null)
        verify(findByName(made.root, "workspace.intent.continuation") !== null)
        verify(findByName(made.root, "workspace.task.header").height > 0)
    }
}
