import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The workspace flow: a status card while a workspace is requested, approved and
// activated; the active page once it runs; nothing otherwise. Every value comes
// from the view and every button goes back to it.
Item {
    id: flow

    property var view: null
    readonly property var workspace: view && view.workspace ? view.workspace : ({})
    readonly property var page: workspace.flow || ({ kind: "none" })

    objectName: "home.workspaceFlow"

    Loader {
        anchors.fill: parent
        sourceComponent: flow.page.card ? cardPage : flow.page.kind === "active" ? activePage : null
    }
    Component {
        id: cardPage
        WorkspaceFlowCard {
            card: flow.page.card
            onPressed: action => flow.view.pressFlow(action)
            Component.onCompleted: forceActiveFocus()
        }
    }
    Component {
        id: activePage
        ActiveWorkspacePage {
            view: flow.view
            value: flow.workspace.active || ({})
            client: flow.workspace.client || ({})
        }
    }
}
