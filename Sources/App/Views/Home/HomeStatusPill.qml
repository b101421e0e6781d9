import QtQuick
import Quandrel.Kit

// The title bar's capsule: a dot in the tone's colour and the status title on the
// tone's background. `pill` is the home's value; its colours name kit tokens.
// While the value opens a detail the capsule is a button that shows why.
Rectangle {
    id: pill

    property var value: ({})
    readonly property bool opensDetail: !!value.opensDetail
    // The control that opens the detail: the keyboard goes back to it when the detail closes.
    readonly property Item control: button
    signal activated()

    function tokenColor(name) {
        switch (name) {
        case "muted":
            return TessalyTokens.muted;
        case "accent":
            return CommercialStyle.accent;
        case "attention":
            return CommercialStyle.attention;
        case "accentSoft":
            return TessalyTokens.accentSoft;
        case "accentDeep":
            return TessalyTokens.accentDeep;
        default:
            return TessalyTokens.ink;
        }
    }
    readonly property color toneColor: tokenColor(value.toneColor || "muted")
    readonly property color backgroundColor: tokenColor(value.background || "muted")

    objectName: value.accessibilityIdentifier || "workspace.status"
    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(backgroundColor.r, backgroundColor.g, backgroundColor.b,
                   value.backgroundOpacity === undefined ? 0.12 : value.backgroundOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: value.title || ""

    // Shown rather than re-roled: the accessibility bus keeps an element's first role.
    Item {
        id: button
        objectName: "workspace.status.button"
        anchors.fill: parent
        visible: pill.opensDetail
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: pill.value.title || ""
        Accessible.onPressAction: pill.activated()
        Keys.onReturnPressed: pill.activated()
        Keys.onEnterPressed: pill.activated()
        Keys.onSpacePressed: pill.activated()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.activated()
        }
        Rectangle {
            objectName: "workspace.status.focusMark"
            x: -3
            y: -3
            width: parent.width + 6
            height: parent.height + 6
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: TessalyTokens.focus
            visible: button.activeFocus
            Accessible.ignored: true
        }
    }

    Row {
        id: content
        x: 10
        y: 6
        spacing: 7
        StatusPillDot {
            objectName: "workspace.status.dot"
            anchors.verticalCenter: parent.verticalCenter
            color: pill.toneColor
            breathes: !!pill.value.dotBreathes
        }
        Text {
            objectName: "workspace.status.title"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.value.title || ""
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.family: TessalyKit.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: pill.tokenColor(pill.value.textColor || "primary")
            Accessible.ignored: true
        }
    }
}
