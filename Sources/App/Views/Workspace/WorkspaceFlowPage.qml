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
    // The page's first control takes the keyboard: the card's button, or the active page's.
    function takeFocus() {
        const item = pageLoader.item;
        if (!item)
            return false;
        if (typeof item.takeFocus === "function")
            return item.takeFocus();
        item.forceActiveFocus(Qt.OtherFocusReason);
        return true;
    }

    Loader {
        id: pageLoader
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
            // The card that led here took the keyboard along (after pairing, on both sides).
            Component.onCompleted: Qt.callLater(takeFocusIfLost)
        }
    }
}
