import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The Display & Control page: the next share's frame rate and resolution and
// remote control, or, as the client of an active workspace, what the sharing
// computer decided.
Column {
    id: page

    required property var view
    readonly property var display: view.values.display
    readonly property var texts: view.texts

    objectName: "settings.page.display"
    spacing: 16

    // The cards come anew with each choice: the one chosen by the keyboard takes the
    // keyboard again, so a person choosing by keys is not dropped out of the page.
    property string refocus: ""
    property int refocusReason: Qt.OtherFocusReason
    function choose(card, key, action, value) {
        page.refocus = card.activeFocus ? key : "";
        page.refocusReason = card.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason;
        page.view.perform(action, value);
    }
    function takeFocusBack(card, key) {
        if (page.refocus === key) {
            page.refocus = "";
            card.forceActiveFocus(page.refocusReason);
        }
    }

    TessalyFieldGroup {
        visible: !page.display.clientVariant
        width: page.width
        title: page.texts.settingsFrameRate
        Row {
            objectName: "settings.frameRates"
            width: parent.width
            topPadding: 5
            bottomPadding: 5
            spacing: 10
            enabled: !page.display.cardsLocked
            Repeater {
                model: page.display.frameRates
                delegate: TessalyChoiceCard {
                    id: rateCard
                    required property var modelData
                    width: (page.width - 10) / 2
                    title: modelData.title
                    detail: modelData.detail
                    selected: modelData.selected
                    accessibilityIdentifier: "settings.frameRate." + modelData.value
                    onClicked: page.choose(rateCard, "rate" + modelData.value, "selectFrameRate", modelData.value)
                    Component.onCompleted: page.takeFocusBack(rateCard, "rate" + modelData.value)
                }
            }
        }
    }

    TessalyFieldGroup {
        visible: !page.display.clientVariant
        width: page.width
        title: page.texts.settingsResolution
        Column {
            width: parent.width
            topPadding: 5
            bottomPadding: 5
            spacing: 10
            SettingsCaption { width: parent.width; text: page.texts.settingsExtendResolutionDetail }
            // A positioner and not a layout: the cards come anew with each choice, and a
            // Qt 6.4 layout moved before its own polish still places a deleted child.
            Grid {
                id: resolutionGrid
                objectName: "settings.resolutions"
                width: parent.width
                columns: 3
                columnSpacing: 8
                rowSpacing: 8
                enabled: !page.display.cardsLocked
                Repeater {
                    model: page.display.resolutions
                    delegate: TessalyChoiceCard {
                        id: resolutionCard
                        required property var modelData
                        width: (resolutionGrid.width - 2 * resolutionGrid.columnSpacing) / 3
                        title: modelData.title
                        selected: modelData.selected
                        accessibilityIdentifier: modelData.identifier
                        onClicked: page.choose(resolutionCard, "width" + modelData.value, "selectResolution", modelData.value)
                        Component.onCompleted: page.takeFocusBack(resolutionCard, "width" + modelData.value)
                    }
                }
            }
        }
    }

    TessalyFieldGroup {
        visible: !page.display.clientVariant
        width: page.width
        title: page.texts.settingsRemoteControl
        card: true
        SettingsSwitchRow {
            objectName: "settings.allowControl"
            width: parent.width
            verticalPadding: 7
            title: page.texts.settingsAllowControl
            caption: page.texts.settingsControlRequiresAllow
            checked: page.display.allowControlRequests
            onToggled: wanted => page.view.perform("setAllowControlRequests", wanted)
        }
    }

    TessalyFieldGroup {
        objectName: "settings.decidedByHost"
        visible: page.display.clientVariant
        width: page.width
        title: page.texts.settingsDecidedByHost
        card: true
        Column {
            width: parent.width
            spacing: 12
            Column {
                width: parent.width
                SettingsValueRow { width: parent.width; label: page.texts.settingsMode; value: page.display.clientMode }
                SettingsDivider { width: parent.width }
                SettingsValueRow { width: parent.width; label: page.texts.settingsResolution; value: page.display.clientResolution }
                SettingsDivider { width: parent.width }
                SettingsValueRow { width: parent.width; label: page.texts.settingsFrameRate; value: page.display.clientFrameRate }
            }
            SettingsCaption { width: parent.width; bottomPadding: 8; text: page.texts.settingsClientAutoReceive }
        }
    }
}
