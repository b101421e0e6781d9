import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The virtual camera row: state word, purpose, detail and the one action that
// moves the extension forward. Disabled as a whole while a check runs.
Column {
    id: row

    required property var view
    readonly property var camera: view.values.camera
    readonly property var texts: view.texts

    objectName: "settings.cameraExtension"
    enabled: !camera.refreshing
    opacity: enabled ? 1 : 0.6
    spacing: 8
    topPadding: 8
    bottomPadding: 8

    Item {
        width: row.width
        height: Math.max(title.implicitHeight, stateWord.implicitHeight)
        Text {
            id: title
            width: parent.width - stateWord.width - 8
            text: row.texts.settingsPermissionVirtualCamera
            textFormat: Text.PlainText
            color: TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        Text {
            id: stateWord
            objectName: "settings.cameraExtension.state"
            anchors.right: parent.right
            text: row.camera.stateWord
            textFormat: Text.PlainText
            color: row.camera.stateIsReady ? TessalyTokens.success : TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
    }
    Text {
        objectName: "settings.cameraExtension.purpose"
        width: row.width
        visible: text !== ""
        text: row.camera.purpose
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
    Text {
        objectName: "settings.cameraExtension.detail"
        width: row.width
        text: row.camera.detail
        // The state's reason, read out with it.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 12
    }
    Row {
        spacing: 8
        visible: row.camera.showsEnable || row.camera.showsOpenSettings || row.camera.showsCheckAgain
        TessalyButton {
            visible: row.camera.showsOpenSettings
            anchors.verticalCenter: parent.verticalCenter
            role: "primary"
            minimumHeight: 32
            text: row.texts.cameraExtensionOpenSettings
            Accessible.name: text
            onClicked: row.view.perform("openCameraExtensionSettings")
        }
        TessalyButton {
            role: "secondary"
            minimumHeight: 32
            visible: row.camera.showsEnable
            text: row.texts.cameraExtensionEnable
            // The button reads "Enable"; a screen reader hears what it enables.
            Accessible.name: text + " " + row.texts.settingsPermissionVirtualCamera
            onClicked: row.view.perform("enableCameraExtension")
        }
        TessalyButton {
            role: "secondary"
            minimumHeight: 32
            visible: row.camera.showsCheckAgain
            text: row.texts.cameraExtensionCheckAgain
            onClicked: row.view.perform("checkCameraExtensionAgain")
        }
    }
}
