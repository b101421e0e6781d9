import QtQuick
import Quandrel.Kit

// The camera task's two panels side by side: the three steps of the journey with
// the screen-sharing check, and the camera's status with the continuation's
// buttons. `value` is the task panels' "camera"; the buttons go back through
// `view.pressFeature("camera", …)`, the purpose picker through `view.chooseCameraPurpose`.
Item {
    id: panels

    property var view: null
    property var value: ({})

    objectName: "camera.panels"
    implicitWidth: 640
    implicitHeight: Math.max(how.implicitHeight, status.implicitHeight)

    component CameraIcon: TessalyWorkspaceIcon {
        anchors.centerIn: parent
        name: "camera"
        size: 18
        color: StudioStyle.mint
    }
    component Checklist: StudioPanelRow {
        required property var modelData
        width: parent ? parent.width : 0
        text: modelData.text
        mark: modelData.mark
        highlighted: modelData.highlighted
    }

    Row {
        spacing: 12

        StudioActionPanel {
            id: how
            objectName: "camera.how"
            width: (panels.width - 12) / 2
            height: panels.height

            Column {
                width: parent.width
                spacing: 2
                StudioPanelHeader {
                    width: parent.width
                    heading: panels.value.howHeading || ""
                    CameraIcon {}
                }
                Item { width: 1; height: 8 }
                Repeater {
                    model: panels.value.screenRow ? [panels.value.screenRow] : []
                    Checklist {}
                }
                Repeater {
                    model: panels.value.steps || []
                    Checklist {}
                }
            }
        }

        StudioActionPanel {
            id: status
            objectName: "camera.status"
            width: (panels.width - 12) / 2
            height: panels.height

            Column {
                width: parent.width
                spacing: 6
                StudioPanelHeader {
                    width: parent.width
                    heading: panels.value.statusHeading || ""
                    CameraIcon {}
                }
                Text {
                    objectName: "camera.status.title"
                    width: parent.width
                    text: panels.value.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "camera.status.detail"
                    width: parent.width
                    text: panels.value.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                CameraPurposePicker {
                    visible: !!panels.value.showsPurposePicker
                    width: parent.width
                    presentation: panels.view && panels.view.cameraPurpose ? panels.view.cameraPurpose
                                                                           : ({ shown: false, options: [] })
                    onChosen: direct => {
                        if (panels.view)
                            panels.view.chooseCameraPurpose(direct)
                    }
                }
            }

            // Three buttons may not fit half the page: they wrap, right-aligned.
            actions: Flow {
                objectName: "camera.actions"
                width: status.width - 24
                spacing: 10
                layoutDirection: Qt.RightToLeft
                Repeater {
                    model: panels.value.buttons || []
                    TessalyButton {
                        required property var modelData
                        objectName: modelData.identifier
                        role: modelData.role
                        minimumHeight: 32
                        text: modelData.title
                        onClicked: {
                            if (panels.view)
                                panels.view.pressFeature("camera", modelData.action)
                        }
                    }
                }
            }
        }
    }
}
