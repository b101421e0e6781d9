import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quandrel.Kit

// The settings window's privacy page: the usage-analytics switch, which always
// shows what the analytics facade holds, what is collected, the "inactive"
// caption, and the two privacy links; a build with no analytics service shows one
// line in place of the switch. Everything comes from `page`, its bridge.
Column {
    id: root

    // values, refresh(), setAnalyticsOptIn(optIn), openLink(name)
    property var page: null
    readonly property var values: page ? page.values : ({})
    readonly property bool offered: values.analyticsOffered !== false
    readonly property bool showsInactive: values.inactiveCaption !== undefined && values.inactiveCaption !== null

    objectName: "settings.privacy"
    spacing: 16

    // Shown again: an answer changed elsewhere (the first-run page) appears.
    onVisibleChanged: if (visible && page) page.refresh()
    Component.onCompleted: if (page) page.refresh()

    TessalyFieldGroup {
        width: root.width
        card: true
        title: root.values.analyticsTitle || ""

        Column {
            width: parent.width
            // The group's card is the fixed white studio surface in either appearance.
            TessalyTokens.appearance: TessalyTokens.Light
            topPadding: 7
            bottomPadding: 7
            spacing: 8

            Item {
                visible: root.offered
                width: parent.width
                height: Math.max(allow.implicitHeight, toggle.implicitHeight)
                Text {
                    id: allow
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - toggle.width - 12
                    text: root.values.allowLabel || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: TessalyTokens.fontSize.body
                    color: TessalyTokens.ink
                    Accessible.ignored: true
                }
                SettingsSwitch {
                    id: toggle
                    objectName: "settings.usage-analytics.toggle"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.values.analyticsOptIn === true
                    Accessible.name: allow.text
                    onToggled: {
                        if (root.page)
                            root.page.setAnalyticsOptIn(checked)
                        // The switch shows the read-back, not the click.
                        checked = Qt.binding(() => root.values.analyticsOptIn === true)
                    }
                }
            }
            Text {
                objectName: "settings.privacy.detail"
                width: parent.width
                text: root.values.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.caption
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            Text {
                objectName: "settings.privacy.inactive"
                visible: root.showsInactive
                width: parent.width
                text: root.showsInactive ? root.values.inactiveCaption : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.caption
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }
    }

    TessalyFieldGroup {
        width: root.width
        card: true
        title: root.values.privacyTitle || ""

        Column {
            width: parent.width
            TessalyTokens.appearance: TessalyTokens.Light
            topPadding: 8
            bottomPadding: 8
            spacing: 8

            PrivacyLink {
                width: parent.width
                name: "policy"
                target: root.values.policy || ({})
            }
            Rectangle {
                width: parent.width
                height: 1
                color: TessalyTokens.line
            }
            PrivacyLink {
                width: parent.width
                name: "providerUses"
                target: root.values.providerUses || ({})
            }
        }
    }

    // A link that opens its address in the default browser (through the bridge).
    component PrivacyLink: T.AbstractButton {
        id: link
        property string name
        property var target: ({})
        objectName: link.target.identifier || ""
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        implicitHeight: label.implicitHeight
        text: link.target.title || ""
        Accessible.role: Accessible.Link
        // Announced as a link, not as the button it is built on.
        readonly property bool accessibleLink: true
        Accessible.name: text
        onClicked: if (root.page) root.page.openLink(link.name)
        TessalyFocusMark { cornerRadius: 4 }
        contentItem: Text {
            id: label
            text: link.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: TessalyTokens.fontSize.body
            font.underline: link.hovered || link.visualFocus
            color: TessalyTokens.accent
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }
}
