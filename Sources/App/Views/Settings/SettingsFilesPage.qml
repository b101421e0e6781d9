import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The Files & Clipboard page: asking before receiving, the clipboard's safety
// rule, and the receive folder.
Column {
    id: page

    required property var view
    readonly property var files: view.values.files
    readonly property var texts: view.texts

    objectName: "settings.page.sharing"
    spacing: 16

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsFiles
        card: true
        SettingsSwitchRow {
            width: parent.width
            verticalPadding: 7
            title: page.texts.settingsAskBeforeReceive
            caption: page.texts.settingsAutoReceive
            checked: page.files.confirmIncomingFiles
            onToggled: wanted => page.view.perform("setConfirmIncomingFiles", wanted)
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsClipboard
        card: true
        Column {
            width: parent.width
            spacing: 8
            topPadding: 7
            bottomPadding: 7
            // Sync stays off: every paste goes through the preview.
            SettingsSwitchRow {
                objectName: "settings.clipboardSync"
                width: parent.width
                verticalPadding: 0
                title: page.texts.settingsAutoSyncUnavailable
                checked: false
                enabled: false
                disabledReason: page.texts.settingsClipboardSafety
            }
            SettingsCaption { width: parent.width; text: page.texts.settingsClipboardSafety }
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsStorageLocation
        card: true
        SettingsValueRow {
            objectName: "settings.storage.path"
            width: parent.width
            label: page.texts.settingsReceivedFiles
            value: page.files.receivedFiles
        }
        SettingsDivider { width: parent.width }
        Item {
            width: parent.width
            height: buttons.implicitHeight + 20
            Row {
                id: buttons
                anchors.centerIn: parent
                spacing: 8
                TessalyButton {
                    role: "secondary"
                    minimumHeight: 32
                    objectName: "settings.storage.reveal"
                    text: page.texts.fileShowInFileManager
                    onClicked: page.view.perform("revealReceiveFolder")
                }
                TessalyButton {
                    role: "secondary"
                    minimumHeight: 32
                    objectName: "settings.storage.change"
                    text: page.texts.settingsStorageLocationChange
                    enabled: page.files.changeEnabled
                    onClicked: page.view.perform("chooseFileReceiveFolder")
                }
                TessalyButton {
                    role: "secondary"
                    minimumHeight: 32
                    objectName: "settings.storage.reset"
                    visible: page.files.showsReset
                    text: page.texts.settingsStorageLocationReset
                    enabled: page.files.resetEnabled
                    onClicked: page.view.perform("useDefaultReceiveFolder")
                }
            }
        }
        SettingsCaption {
            objectName: "settings.storage.busy"
            visible: page.files.showsBusyNote
            width: parent.width
            bottomPadding: 12
            text: page.texts.settingsStorageLocationTransferBusy
        }
        SettingsCaption {
            objectName: "settings.storage.message"
            visible: page.files.message.length > 0
            width: parent.width
            bottomPadding: 12
            isError: true
            text: page.files.message
            // Read out as the error it is: a caption alone is not on the accessibility bus.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
