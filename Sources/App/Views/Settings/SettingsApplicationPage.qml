import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The App page: startup and background, about and updates, permissions,
// troubleshooting.
Column {
    id: page

    required property var view
    readonly property var app: view.values.application
    readonly property var texts: view.texts

    objectName: "settings.page.application"
    spacing: 16

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsStartupBackground
        card: true
        SettingsSwitchRow {
            width: parent.width
            title: page.texts.settingsLaunchAtLogin
            caption: page.app.launchDetail
            captionIsError: page.app.launchDetailIsError
            checked: page.app.launchAtLoginOn
            onToggled: wanted => page.view.perform("setLaunchAtLoginRequested", wanted)
        }
        Item {
            visible: page.app.showsLoginItemsButton
            width: parent.width
            height: visible ? loginItems.implicitHeight + 9 : 0
            TessalyButton {
                id: loginItems
                role: "secondary"
                minimumHeight: 32
                anchors.right: parent.right
                text: page.texts.settingsOpenLoginItems
                onClicked: page.view.perform("openLoginItemsSettings")
            }
        }
        SettingsDivider { width: parent.width }
        // The shell's fixed behaviour: closing the window only hides it (minimises it
        // while no tray leads back).
        SettingsSwitchRow {
            width: parent.width
            title: page.texts.settingsCloseBackground
            caption: page.app.closeBackgroundDetail
            checked: true
            enabled: false
            disabledReason: page.texts.settingsCloseBackgroundFixed || ""
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsAbout
        card: true
        Item {
            width: parent.width
            height: Math.max(versionBlock.implicitHeight, checkUpdates.implicitHeight) + 24
            Column {
                id: versionBlock
                objectName: "settings.version"
                y: 12
                spacing: 3
                width: parent.width - checkUpdates.width - 12
                Accessible.role: Accessible.Button
                Accessible.name: page.texts.settingsVersion + " " + page.app.version
                Accessible.onPressAction: page.view.perform("versionTap")
                Text {
                    text: page.texts.settingsVersion
                    textFormat: Text.PlainText
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                }
                SettingsCaption {
                    objectName: "settings.version.text"
                    width: parent.width
                    text: page.app.version
                }
                // One tap target over both lines and the gap between them.
                TapHandler {
                    onTapped: page.view.perform("versionTap")
                }
            }
            TessalyButton {
                id: checkUpdates
                role: "secondary"
                minimumHeight: 32
                anchors.right: parent.right
                anchors.verticalCenter: versionBlock.verticalCenter
                text: page.texts.settingsCheckUpdates
                enabled: page.app.checkForUpdatesEnabled
                // The update status below says why (no service, or a check under way).
                disabledReason: page.app.updateStatus || ""
                onClicked: page.view.perform("checkForUpdates")
            }
        }
        SettingsDivider { width: parent.width }
        Column {
            width: parent.width
            spacing: 6
            topPadding: 12
            bottomPadding: 12
            Text {
                text: page.texts.settingsUpdateStatus
                textFormat: Text.PlainText
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            SettingsCaption { width: parent.width; text: page.app.updateStatus }
            Text {
                visible: page.app.availableVersion.length > 0
                text: page.app.availableVersion
                textFormat: Text.PlainText
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            TessalyButton {
                role: "secondary"
                minimumHeight: 32
                visible: page.app.showsDownloads
                text: page.texts.softwareUpdateDownloads
                onClicked: page.view.perform("openDownloads")
            }
            SettingsCaption { objectName: "settings.lastChecked"; width: parent.width; text: page.app.lastCheckedLine; visible: text.length > 0 }
        }
        SettingsDivider { width: parent.width }
        Item {
            width: parent.width
            height: Math.max(tutorialTexts.implicitHeight, replay.implicitHeight) + 24
            Column {
                id: tutorialTexts
                y: 12
                width: parent.width - replay.width - 12
                spacing: 3
                Text {
                    width: parent.width
                    text: page.texts.settingsFirstSetup
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                SettingsCaption { width: parent.width; text: page.texts.settingsReplayDetail }
            }
            TessalyButton {
                id: replay
                role: "secondary"
                minimumHeight: 32
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: page.texts.settingsReplay
                onClicked: page.view.perform("replayTutorial")
            }
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsPermissions
        card: true
        Column {
            width: parent.width
            spacing: 8
            topPadding: 4
            bottomPadding: 4
            SettingsCameraExtensionRow { width: parent.width; view: page.view }
            SettingsDivider { width: parent.width }
            SettingsPermissionRow {
                width: parent.width
                permission: page.app.screenPermission
                onActivated: page.view.perform("requestScreenPermission")
            }
            SettingsDivider { width: parent.width }
            SettingsPermissionRow {
                width: parent.width
                permission: page.app.controlPermission
                onActivated: page.view.perform("requestAccessibilityPermission")
            }
            // Advice for a permission that is missing, never while both are allowed.
            SettingsCaption {
                width: parent.width
                visible: !page.app.screenPermission.allowed || !page.app.controlPermission.allowed
                text: page.texts.settingsPermissionRefresh
            }
        }
    }

    TessalyFieldGroup {
        width: page.width
        title: page.texts.settingsTroubleshooting
        card: true
        Column {
            width: parent.width
            spacing: 10
            topPadding: 6
            bottomPadding: 6
            Text {
                width: parent.width
                text: page.texts.betaSupportEntryNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            TessalyButton {
                objectName: "settings.beta-support.report"
                role: "primary"
                minimumHeight: 32
                text: page.texts.betaSupportEntryButton
                Accessible.name: text
                onClicked: page.view.perform("openBetaReport")
            }
            TessalyButton {
                role: "secondary"
                minimumHeight: 32
                objectName: "settings.beta-support.cases"
                text: page.texts.betaSupportCasesButton
                onClicked: page.view.perform("viewMyReports")
            }
            SettingsCaption {
                objectName: "settings.beta-support.casesFailed"
                visible: page.app.supportCasesFailure.length > 0
                width: parent.width
                text: page.app.supportCasesFailure
            }
        }
    }
}
