import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The Devices page: this computer, nearby visibility and the paired devices.
// Every name and identifier is drawn as plain text: they come from peers.
Column {
    id: page

    required property var view
    readonly property var devices: view.values.devices
    readonly property var texts: view.texts

    objectName: "settings.page.devices"
    spacing: 16

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsThisMac
        card: true
        SettingsValueRow { width: parent.width; label: page.texts.settingsDeviceName; value: page.devices.deviceName }
        Text {
            objectName: "settings.deviceNameShortened"
            visible: page.devices.deviceNameShortened
            width: parent.width
            bottomPadding: 12
            text: page.texts.settingsDeviceNameShortened
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        SettingsDivider { width: parent.width }
        SettingsValueRow {
            objectName: "settings.deviceIdentity"
            width: parent.width
            label: page.texts.settingsDeviceIdentity
            value: page.devices.abbreviatedIdentity
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsNearbyDevices
        card: true
        SettingsSwitchRow {
            width: parent.width
            verticalPadding: 8
            title: page.texts.settingsAllowNearby
            caption: page.texts.settingsNearbyBroadcast
            checked: page.devices.discoverable
            onToggled: wanted => page.view.perform("setDiscoverable", wanted)
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsPaired
        card: true
        Column {
            width: parent.width
            topPadding: 3
            bottomPadding: 3

            Row {
                objectName: "settings.devices.empty"
                visible: page.devices.showsEmptyState
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                Column {
                    width: parent.width
                    spacing: 2
                    Text {
                        text: page.texts.settingsNoDevices
                        textFormat: Text.PlainText
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                    SettingsCaption { width: parent.width; text: page.texts.settingsFirstPairingHint }
                }
            }

            Repeater {
                model: page.devices.devices
                delegate: Column {
                    id: entry
                    required property var modelData
                    width: parent.width
                    objectName: "settings.device." + modelData.deviceID

                    SettingsDivider {
                        objectName: "settings.devices.divider"
                        visible: entry.modelData.leadingDivider
                        width: parent.width
                    }
                    Item {
                        width: parent.width
                        height: Math.max(labels.implicitHeight, remove.implicitHeight) + 14
                        Symbol {
                            id: symbol
                            x: (25 - width) / 2
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.modelData.symbol
                            size: 20
                            color: TessalyTokens.ink
                        }
                        Column {
                            id: labels
                            x: 33
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - x - remove.width - 8
                            spacing: 2
                            Text {
                                objectName: "settings.device.name"
                                width: parent.width
                                text: entry.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: TessalyTokens.ink
                                font.family: TessalyKit.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text.length === 0
                            }
                            SettingsCaption { width: parent.width; text: entry.modelData.platformLabel }
                            SettingsCaption {
                                objectName: "settings.device.id"
                                width: parent.width
                                text: entry.modelData.deviceIDLine
                                font.pixelSize: TessalyTokens.fontSize.micro
                            }
                        }
                        TessalyButton {
                            id: remove
                            role: "danger"
                            minimumHeight: 32
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.texts.settingsRemove
                            Accessible.name: text + " " + entry.modelData.name
                            onClicked: page.view.perform("requestRemoval", entry.modelData.deviceID)
                        }
                    }
                }
            }
        }
    }
}
