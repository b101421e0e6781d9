import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "WorkspaceFlow"
    width: 900
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    // The view as the bridge offers it: values in, presses recorded.
    Component {
        id: viewComponent
        QtObject {
            property var workspace: ({})
            property var pressed: []
            function pressFlow(action) { pressed.push(action) }
            function viewerFrame() { return null }
            signal viewerFrameChanged()
        }
    }
    Component {
        id: flowComponent
        WorkspaceFlowPage { anchors.fill: parent }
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

    function card(kind, primaryAction) {
        return {
            kind: kind,
            card: {
                symbol: "lock.shield", eyebrow: "PAIRING REQUEST", title: "Allow connection?",
                challenge: "123456", detail: "iPad wants to connect.",
                primary: primaryAction ? { title: "Allow", identifier: "workspace.request.allow",
                                           action: primaryAction, isDefault: true } : null,
                secondary: { title: "Cancel", identifier: "workspace.request.secondary",
                             action: "cancelCurrentRequest", isDefault: false },
                showsProgress: !primaryAction
            }
        }
    }

    function test_returnPressesOnlyTheDefaultButton_data() {
        return [
            { tag: "host approval", flow: card("hostApproval", "allowIncomingRequest"),
              expected: ["allowIncomingRequest"] },
            { tag: "pairing confirmation", flow: card("pairingConfirmation", "confirmPairingAsClient"),
              expected: ["confirmPairingAsClient"] },
            { tag: "approval waiting", flow: card("approvalWaiting", null), expected: [] },
            { tag: "activation waiting", flow: card("activationWaiting", null), expected: [] },
        ]
    }

    function test_returnPressesOnlyTheDefaultButton(data) {
        const view = createTemporaryObject(viewComponent, testCase, { workspace: { flow: data.flow } })
        const flow = createTemporaryObject(flowComponent, testCase, { view: view })
        tryVerify(() => findByName(flow, "workspace.flowCard") !== null)
        const cardItem = findByName(flow, "workspace.flowCard")
        tryVerify(() => cardItem.activeFocus)
        keyClick(Qt.Key_Return)
        compare(view.pressed, data.expected)
        // The code row only with a code; the indicator keeps its place either way.
        verify(findByName(flow, "workspace.flow.code").visible)
        compare(findByName(flow, "workspace.flow.progress").opacity, data.expected.length ? 0 : 1)
    }

    function test_clientPageShowsThePeerAndThePlaceholder() {
        const view = createTemporaryObject(viewComponent, testCase, { workspace: {
            flow: { kind: "active" },
            active: { page: "clientOverview", columnMaximumWidth: 1024 },
            client: { eyebrow: "Viewer", title: "\u2068Eve\uFFFDgnp.exe\u2069 connected", detail: "Waiting.",
                      pillIcon: "clock", pillColor: "orange", pillTitle: "Preparing",
                      canvas: { showsPicture: false, aspectRatio: 16 / 9, waitingTitle: "Preparing screen",
                                waitingDetail: "The first frame will appear here when it arrives." },
                      endTitle: "End connection" } } })
        const flow = createTemporaryObject(flowComponent, testCase, { view: view })
        tryVerify(() => findByName(flow, "workspace.viewer.status") !== null)
        compare(findByName(flow, "workspace.viewer.status").text, "\u2068Eve\uFFFDgnp.exe\u2069 connected")
        compare(findByName(flow, "workspace.viewer.waitingTitle").text, "Preparing screen")
        verify(findByName(flow, "workspace.end").visible)
        verify(!findByName(flow, "screen.stop").visible)
    }
}
