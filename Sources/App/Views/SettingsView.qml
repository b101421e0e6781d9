import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quandrel.Kit


// The settings surface: the sections' sidebar and, beside it, the selected
// page under its header. Everything it shows comes from `view` (the settings
// bridge); clicks go back to it. Disabled as a whole while the application quits.
Item {
    id: root

    required property var view
    readonly property var values: view.values
    readonly property var texts: view.texts

    objectName: "settings.surface"
    // Switches and selections in the accent, as in the main window.
    palette.highlight: CommercialStyle.accent

    // A section's colour token by name.
    function token(name) {
        switch (name) {
        case "settingsAppInk": return TessalyTokens.settingsAppInk
        case "settingsAppSoft": return TessalyTokens.settingsAppSoft
        case "settingsDevicesInk": return TessalyTokens.settingsDevicesInk
        case "settingsDevicesSoft": return TessalyTokens.settingsDevicesSoft
        case "settingsDisplayInk": return TessalyTokens.settingsDisplayInk
        case "settingsDisplaySoft": return TessalyTokens.settingsDisplaySoft
        case "settingsSharingInk": return TessalyTokens.settingsSharingInk
        case "settingsSharingSoft": return TessalyTokens.settingsSharingSoft
        case "settingsPrivacyInk": return TessalyTokens.settingsPrivacyInk
        default: return TessalyTokens.settingsPrivacySoft
        }
    }
    enabled: !values.inert
    Accessible.role: Accessible.Pane
    Accessible.name: texts.settingsTitle

    Rectangle { anchors.fill: parent; color: StudioStyle.canvas }

    // Each time the window comes on screen the keyboard starts on the selected section.
    function focusSelectedSection() {
        for (let i = 0; i < navRepeater.count; ++i) {
            const row = navRepeater.itemAt(i);
            if (row && row.modelData && row.modelData.selected) {
                row.forceActiveFocus(Qt.OtherFocusReason);
                return;
            }
        }
    }
    Component.onCompleted: Qt.callLater(root.focusSelectedSection)
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (root.Window.window.visible)
                Qt.callLater(root.focusSelectedSection);
        }
    }

    // Escape: the removal dialog when it is open, else the close button.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.enabled
        onActivated: root.view.cancel()
    }

    Row {
        anchors.fill: parent

        Rectangle {
            id: sidebar
            width: 190
            height: parent.height
            color: StudioStyle.inset

            Row {
                x: 20
                height: 72
                spacing: 12
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    radius: 8
                    color: Qt.rgba(0.06, 0.12, 0.10, 1)
                    TessalyWorkspaceIcon { anchors.centerIn: parent; name: "display"; size: 18; color: "white" }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.texts.settingsTitle
                    textFormat: Text.PlainText
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 22
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            Column {
                objectName: "settings.nav"
                x: 12
                y: 72
                width: parent.width - 24
                spacing: 6
                // One row per section, kept while the values change (only their selection does).
                Repeater {
                    id: navRepeater
                    model: root.values.sections.length
                    delegate: AbstractButton {
                        id: navRow
                        required property int index
                        readonly property var modelData: root.values.sections[index]
                        objectName: modelData.identifier
                        width: parent.width
                        implicitHeight: Math.max(52, navLabel.implicitHeight + 16)
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: modelData.selected
                        onClicked: root.view.select(modelData.section)
                        TessalyFocusMark { cornerRadius: 8 }
                        background: Rectangle {
                            radius: 8
                            color: navRow.modelData.selected ? CommercialStyle.accentSoft : "transparent"
                        }
                        contentItem: Item {
                            Row {
                                id: navLabel
                                x: 12
                                width: navRow.width - 24
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 12
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 32
                                    height: 32
                                    radius: 9
                                    color: root.token(navRow.modelData.soft)
                                    TessalyWorkspaceIcon {
                                        anchors.centerIn: parent
                                        name: navRow.modelData.icon
                                        size: 19
                                        color: root.token(navRow.modelData.ink)
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 44
                                    text: navRow.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: navRow.modelData.selected ? CommercialStyle.accent : TessalyTokens.ink
                                    font.family: TessalyKit.fontFamily
                                    font.pixelSize: 14
                                    font.weight: navRow.modelData.selected ? Font.DemiBold : Font.Normal
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle { width: 1; height: parent.height; color: StudioStyle.border }

        Rectangle {
            id: column
            width: root.width - sidebar.width - 1
            height: parent.height
            color: StudioStyle.surface

            Item {
                id: header
                width: parent.width
                height: 72
                Column {
                    x: 32
                    width: parent.width - 64 - closeButton.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "settings.header.title"
                        text: root.values.sectionTitle
                        textFormat: Text.PlainText
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 22
                        font.bold: true
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "settings.header.summary"
                        width: parent.width
                        text: root.values.sectionSummary
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: TessalyTokens.fontSize.caption
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                }
                AbstractButton {
                    id: closeButton
                    objectName: "settings.close"
                    anchors.right: parent.right
                    anchors.rightMargin: 32
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Accessible.role: Accessible.Button
                    Accessible.name: root.texts.commonClose
                    onClicked: root.view.close()
                    TessalyFocusMark { cornerRadius: 14 }
                    background: Rectangle { radius: 14; color: TessalyTokens.line; opacity: closeButton.down ? 1 : 0.6 }
                    contentItem: Item {
                        Symbol { anchors.centerIn: parent; name: "xmark"; size: 12; weight: Font.Bold; color: TessalyTokens.ink }
                    }
                }
            }
            Rectangle { y: header.height; width: parent.width; height: 1; color: StudioStyle.border }

            // A control the keyboard reaches above or below the visible part scrolls into view.
            Connections {
                target: root.Window.window
                function onActiveFocusItemChanged() { scroll.reveal(root.Window.activeFocusItem) }
            }
            ScrollView {
                id: scroll
                objectName: "settings.scroll"
                function reveal(item) {
                    const flick = scroll.contentItem
                    let inside = item
                    while (inside && inside !== flick.contentItem)
                        inside = inside.parent
                    if (!inside)
                        return
                    const top = item.mapToItem(flick.contentItem, 0, 0).y - 12
                    const bottom = top + item.height + 24
                    if (top < flick.contentY)
                        flick.contentY = Math.max(0, top)
                    else if (bottom > flick.contentY + flick.height)
                        flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height)
                }
                y: header.height + 1
                width: parent.width
                height: parent.height - y
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                // A bar with nothing to scroll is no stop for a screen reader.
                ScrollBar.vertical.Accessible.ignored: ScrollBar.vertical.size >= 1
                ScrollBar.horizontal.Accessible.ignored: ScrollBar.horizontal.size >= 1

                Item {
                    width: scroll.availableWidth
                    implicitHeight: pages.implicitHeight + 52
                    Loader {
                        id: pages
                        x: 32
                        y: 26
                        width: parent.width - 64
                        sourceComponent: {
                            switch (root.values.selection) {
                            case "devices": return devicesPage
                            case "display": return displayPage
                            case "sharing": return sharingPage
                            case "privacy": return privacyPage
                            default: return applicationPage
                            }
                        }
                    }
                }
            }
        }
    }

    Component { id: applicationPage; SettingsApplicationPage { view: root.view } }
    Component { id: devicesPage; SettingsDevicesPage { view: root.view } }
    Component { id: displayPage; SettingsDisplayPage { view: root.view } }
    Component { id: sharingPage; SettingsFilesPage { view: root.view } }
    // The privacy page has a bridge of its own, handed over by the settings bridge.
    Component {
        id: privacyPage
        SettingsPrivacyPage { objectName: "settings.page.privacy"; page: root.view ? root.view.privacyPage : null }
    }

    SettingsRemovalDialog { anchors.fill: parent; view: root.view }
}
