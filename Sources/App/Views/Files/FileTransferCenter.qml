import QtQuick
import Quandrel.Kit
import Quandrel.Views

// The workspace's file-transfer page: one task card titled with the folder icon
// holding the file controls (the workspace views pass their panels instead when
// they show them).
Column {
    id: center

    property string title
    property var controls: ({})
    property Component panels: null

    signal activated(string action)

    objectName: "workspace.files.center"
    width: parent ? parent.width : 560
    spacing: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    WorkspaceCard {
        width: center.width
        title: center.title
        icon: "folder"

        Column {
            width: center.width - 40
            // An unloaded Loader keeps the height of the item it last held: hidden, it
            // leaves the controls no empty band where the panels were.
            Loader {
                objectName: "workspace.files.center.panels"
                active: center.panels !== null
                visible: active
                width: parent.width
                sourceComponent: center.panels
            }
            FileControls {
                visible: center.panels === null
                width: parent.width
                controls: center.controls
                onActivated: action => center.activated(action)
            }
        }
    }
}
