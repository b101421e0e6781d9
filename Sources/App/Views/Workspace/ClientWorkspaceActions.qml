import QtQuick
import QtQuick.Layouts
import Quandrel.Kit

// The client's workspace actions in one row: reopen the viewer, ask for control, stop
// the screen, share this computer's camera or stop it, the registered features' own
// buttons, and at the far end End connection. `value` is the client page's.
RowLayout {
    id: row

    property var value: ({})
    property var view: null
    readonly property var v: value || ({})
    readonly property var camera: v.cameraShare || ({})

    objectName: "workspace.client.actions"
    spacing: 10
    TessalyButton {
        objectName: row.v.viewerButton && row.v.viewerButton.identifier ? row.v.viewerButton.identifier : "workspace.viewer.reopen"
        visible: !!row.v.viewerButton
        role: "primary"
        minimumHeight: 32
        text: row.v.viewerButton ? row.v.viewerButton.title : ""
        // As the page reads now: full screen while the picture is drawn, else the viewer reopened.
        onClicked: {
            row.view.enterFullScreen()
            row.view.pressFeature("viewer", "reopen")
        }
    }
    TessalyButton {
        objectName: row.v.controlButton && row.v.controlButton.identifier ? row.v.controlButton.identifier : "workspace.control"
        visible: !!row.v.controlButton
        role: "secondary"
        minimumHeight: 32
        text: row.v.controlButton ? row.v.controlButton.title : ""
        onClicked: row.view.pressFeature("control", "press")
    }
    TessalyButton {
        objectName: "screen.stop"
        visible: !!row.v.stopTitle
        role: "danger"
        minimumHeight: 32
        text: row.v.stopTitle || ""
        onClicked: row.view.pressFeature("viewer", "stop")
    }
    TessalyButton {
        objectName: row.camera.identifier || "workspace.camera.share"
        visible: !!row.camera.action
        role: row.camera.action === "stop" ? "danger" : "secondary"
        minimumHeight: 32
        text: row.camera.title || ""
        onClicked: row.view.pressFeature("camera", "share")
    }
    // The registered features' own buttons (the client page's `featureButtons`), in a
    // positioner: a layout must not hold a Repeater's items. Without any it takes no place.
    Row {
        visible: featureButtonRepeater.count > 0
        spacing: row.spacing
        Repeater {
            id: featureButtonRepeater
            model: row.v.featureButtons || []
            TessalyButton {
                required property var modelData
                objectName: modelData.identifier
                role: modelData.role
                enabled: modelData.enabled
                minimumHeight: 32
                text: modelData.title
                onClicked: row.view.pressFeature(modelData.feature, modelData.action)
            }
        }
    }
    Item { Layout.fillWidth: true }
    TessalyButton {
        objectName: "workspace.end"
        role: "danger"
        minimumHeight: 32
        text: row.v.endTitle || ""
        onClicked: row.view.presentEndWorkspaceConfirmation()
    }
}
