import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quandrel.Kit
import Quandrel.Views

// The active workspace: the information strip on top and the dock at the bottom stay
// in place, and only the page of the selected tab scrolls between them, in a centred
// column of at most 1024 points. The screen pages' actions sit in a row pinned under
// the strip, so they are in sight at the smallest window and never scrolled under the
// dock (where accessibility would still report them as shown). A tab change fades the
// new page in.
Item {
    id: activeRoot

    property var view: null
    property var value: ({})
    property var client: ({})
    property var host: view ? view.hostWorkspace : ({})
    // The strip and the dock come with the view's workspace values.
    readonly property var workspaceValues: view && view.workspace ? view.workspace : ({})
    readonly property real columnWidth: Math.max(0, Math.min(value.columnMaximumWidth || 1024, width - 72))
    readonly property real columnX: (width - columnWidth) / 2
    readonly property string page: value.page || ""
    readonly property alias scroll: scroll
    readonly property alias tabChange: tabChange

    // The page last drawn: the first one comes without a fade.
    property string drawnPage: ""

    objectName: "workspace.active"

    function firstStopIn(item) {
        if (!item || !item.visible || !item.enabled)
            return null;
        if (item.activeFocusOnTab && item.width > 0 && item.height > 0)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = firstStopIn(item.children[i]);
            if (found)
                return found;
        }
        return null;
    }
    // The first control of the page: its pinned actions, then the page itself, then the
    // selected tab of the dock.
    function takeFocus() {
        const control = firstStopIn(pinnedActions) || firstStopIn(column) || dock.selectedTab() || firstStopIn(dock)
                        || firstStopIn(strip);
        if (!control)
            return false;
        control.forceActiveFocus(Qt.OtherFocusReason);
        return true;
    }
    function takeFocusIfLost() {
        const holder = activeRoot.Window.activeFocusItem;
        if (holder && holder.activeFocusOnTab && holder.visible && holder.enabled)
            return;
        takeFocus();
    }
    onPageChanged: {
        scroll.contentY = 0;
        const first = drawnPage === "";
        drawnPage = page;
        const seconds = activeRoot.value.animationDuration || 0;
        if (!first && seconds > 0) {
            tabChange.duration = seconds * 1000;
            column.opacity = 0;
            tabChange.restart();
        } else {
            tabChange.stop();
            column.opacity = 1;
        }
    }

    // ---- The information strip above the page (Q) ----
    WorkspaceInfoStrip {
        id: strip
        x: activeRoot.columnX
        y: 22
        width: activeRoot.columnWidth
        visible: !!activeRoot.workspaceValues.strip
        value: activeRoot.workspaceValues.strip || ({})
        view: activeRoot.view
    }

    Loader {
        id: pinnedActions
        objectName: "workspace.active.actions"
        x: activeRoot.columnX
        y: strip.visible ? strip.y + strip.height + 12 : 12
        width: activeRoot.columnWidth
        active: activeRoot.page === "clientOverview" || activeRoot.page === "hostOverview"
        visible: active
        sourceComponent: activeRoot.page === "clientOverview" ? clientActions : hostActions
    }

    // A control the keyboard reaches above or below the visible part of the page
    // scrolls into view, so it is never reached under the dock or the pinned row.
    Connections {
        target: activeRoot.Window.window
        function onActiveFocusItemChanged() { scroll.reveal(activeRoot.Window.activeFocusItem) }
    }
    Flickable {
        id: scroll
        objectName: "workspace.active.scroll"
        function reveal(item) {
            let inside = item
            while (inside && inside !== scroll.contentItem)
                inside = inside.parent
            if (!inside)
                return
            const top = item.mapToItem(scroll.contentItem, 0, 0).y - 12
            const bottom = top + item.height + 24
            if (top < scroll.contentY)
                scroll.contentY = Math.max(0, top)
            else if (bottom > scroll.contentY + scroll.height)
                scroll.contentY = Math.min(Math.max(0, scroll.contentHeight - scroll.height), bottom - scroll.height)
        }
        anchors.left: parent.left
        anchors.right: parent.right
        y: pinnedActions.visible ? pinnedActions.y + pinnedActions.height + 12
         : strip.visible ? strip.y + strip.height + 12 : 0
        height: Math.max(0, (dock.visible ? dock.y - 12 : activeRoot.height) - y)
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 8, activeRoot.value.fillsVisibleHeight ? height : 0)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Shown for as long as the page is taller than the room, so a person sees
        // there is more below.
        ScrollBar.vertical: ScrollBar {
            objectName: "workspace.active.scrollBar"
            policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        Column {
            id: column
            y: 4
            width: activeRoot.columnWidth
            x: activeRoot.columnX
            spacing: 12

            Loader {
                objectName: "workspace.overview"
                width: parent.width
                // Hidden while empty, so a task page sits right at the top.
                visible: sourceComponent !== emptyPage
                sourceComponent: activeRoot.page === "clientOverview" ? clientPage
                               : activeRoot.page === "hostOverview" ? hostPage
                               : activeRoot.page === "connectionStatus" ? statusCard : emptyPage
            }
            // The registered features' panels, on the overview pages.
            FeaturePanels {
                width: parent.width
                view: activeRoot.view
                visible: values.length > 0
                         && (activeRoot.page === "hostOverview" || activeRoot.page === "clientOverview")
            }
            // The task pages: the file centre and the focused task workspaces, each one
            // accessibility container.
            Loader {
                objectName: activeRoot.value.pageIdentifier || "workspace.task"
                width: parent.width
                active: activeRoot.page === "fileTransfer" || activeRoot.page === "clipboard"
                        || activeRoot.page === "signature" || activeRoot.page === "camera"
                visible: active
                Accessible.role: Accessible.Grouping
                sourceComponent: activeRoot.page === "fileTransfer" ? filesTaskPage : focusedTaskPage
            }
        }
    }
    NumberAnimation {
        id: tabChange
        target: column
        property: "opacity"
        to: 1
        easing.type: Easing.OutCubic
    }

    // ---- The dock below the page (Q) ----
    WorkspaceDock {
        id: dock
        x: activeRoot.columnX
        y: activeRoot.height - 20 - height
        width: activeRoot.columnWidth
        visible: !!activeRoot.workspaceValues.dock
        value: activeRoot.workspaceValues.dock || ({})
        view: activeRoot.view
    }

    Component {
        id: clientPage
        ClientWorkspacePage {
            value: activeRoot.client
            view: activeRoot.view
            showsActions: false
        }
    }
    Component {
        id: clientActions
        ClientWorkspaceActions {
            value: activeRoot.client
            view: activeRoot.view
        }
    }
    Component {
        id: hostActions
        Item {
            implicitHeight: Math.max(32, hostRow.implicitHeight)
            HostScreenActions {
                id: hostRow
                anchors.right: parent.right
                value: activeRoot.host ? activeRoot.host.share || ({}) : ({})
                view: activeRoot.view
            }
        }
    }
    Component {
        id: hostPage
        HostWorkspacePage {
            value: activeRoot.host
            view: activeRoot.view
            compact: scroll.height < 420
        }
    }
    Component {
        id: statusCard
        WorkspaceCard {
            objectName: "workspace.connectionStatus"
            title: activeRoot.value.statusTitle || ""
            icon: activeRoot.value.statusIcon || "warning"
            Text {
                width: parent ? parent.width : 0
                topPadding: 12
                bottomPadding: 12
                text: activeRoot.value.statusDetail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }
    }
    Component {
        id: filesTaskPage
        FileTransferCenter {
            readonly property var task: activeRoot.view ? activeRoot.view.taskPanels || ({}) : ({})
            width: parent ? parent.width : 560
            title: task.card ? task.card.title || "" : ""
            controls: activeRoot.view ? activeRoot.view.sheetControls.files || ({}) : ({})
            panels: task.filesShowPanels ? filePanels : null
            onActivated: action => activeRoot.view.pressSheetControl(action)
        }
    }
    Component {
        id: filePanels
        FileTaskPanels {
            view: activeRoot.view
            value: activeRoot.view ? activeRoot.view.taskPanels.files : ({})
        }
    }
    Component {
        id: focusedTaskPage
        TaskWorkspacePage {
            readonly property var task: activeRoot.view ? activeRoot.view.taskPanels || ({}) : ({})
            width: parent ? parent.width : 720
            view: activeRoot.view
            card: task.card || ({})
            // A registered feature's map from here; the others' from the property named after them.
            value: card.panels && task[card.panels] ? task[card.panels]
                 : activeRoot.view && card.panels ? activeRoot.view[card.panels + "Panels"] || ({}) : ({})
        }
    }
    Component {
        id: emptyPage
        Item { implicitHeight: 0 }
    }
}
