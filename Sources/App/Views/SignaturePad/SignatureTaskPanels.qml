import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The signature-pad task's two panels side by side: what to prepare, and the three
// steps of the journey with the action of the current stage. `value` is the
// task page's "signature" value; the button goes back through `view.pressFeature`.
Item {
    id: panels

    property var view: null
    property var value: ({})
    readonly property var action: value.action || ({})

    objectName: "signature-pad.panels"
    implicitWidth: 640
    implicitHeight: Math.max(before.implicitHeight, how.implicitHeight)

    component SignatureIcon: TessalyWorkspaceIcon {
        anchors.centerIn: parent
        name: "signature"
        size: 18
        color: StudioStyle.mint
    }

    Row {
        spacing: 12

        StudioActionPanel {
            id: before
            objectName: "signature-pad.before"
            width: (panels.width - 12) / 2
            height: panels.height

            Column {
                width: parent.width
                spacing: 2
                StudioPanelHeader {
                    width: parent.width
                    heading: panels.value.beforeHeading || ""
                    SignatureIcon {}
                }
                Item { width: 1; height: 8 }
                Repeater {
                    model: panels.value.beforeRows || []
                    StudioPanelRow {
                        required property var modelData
                        width: parent.width
                        text: modelData.text
                        mark: modelData.mark
                        highlighted: modelData.highlighted
                    }
                }
            }
        }

        StudioActionPanel {
            id: how
            objectName: "signature-pad.how"
            width: (panels.width - 12) / 2
            height: panels.height

            Column {
                width: parent.width
                spacing: 2
                StudioPanelHeader {
                    width: parent.width
                    heading: panels.value.howHeading || ""
                    SignatureIcon {}
                }
                Item { width: 1; height: 8 }
                Repeater {
                    model: panels.value.steps || []
                    StudioPanelRow {
                        required property var modelData
                        width: parent.width
                        text: modelData.text
                        mark: modelData.mark
                        highlighted: modelData.highlighted
                    }
                }
                Text {
                    objectName: "signature-pad.detail"
                    visible: panels.value.detail !== undefined && panels.value.detail !== null
                    width: parent.width
                    topPadding: 8
                    text: visible ? panels.value.detail : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: panels.value.detailIsAttention ? CommercialStyle.attention : TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            actions: [
                BusyIndicator {
                    objectName: "signature-pad.progress"
                    visible: !!panels.action.showsProgress
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    implicitWidth: 24
                    implicitHeight: 24
                    // Spins only where it can be seen.
                    running: visible && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized
                    Accessible.ignored: true
                },
                TessalyButton {
                    objectName: panels.action.identifier || "signature-pad.intent.start"
                    role: panels.action.kind === "start" ? "primary" : "danger"
                    minimumHeight: 32
                    text: panels.action.title || ""
                    enabled: panels.action.enabled !== false
                    onClicked: {
                        if (panels.view)
                            panels.view.pressFeature("signature", panels.action.kind)
                    }
                }
            ]
        }
    }
}
