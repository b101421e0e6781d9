import QtQuick
import Quandrel.Kit

// The title bar's capsule: a dot in the tone's colour and the status title on the
// tone's background. `pill` is the home's value; its colours name kit tokens.
// While the value opens a detail the capsule is a button that shows why.
Rectangle {
    id: pill

    property var value: ({})
    readonly property bool opensDetail: !!value.opensDetail
    signal activated()

    function tokenColor(name) {
        switch (name) {
        case "muted":
            return TessalyTokens.muted;
        case "accent":
            return MacCommercialStyle.accent;
        case "attention":
            return MacCommercialStyle.attention;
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
    activeFocusOnTab: opensDetail
    Accessible.role: opensDetail ? Accessible.Button : Accessible.StaticText
    Accessible.name: value.title || ""
    Accessible.onPressAction: if (opensDetail) pill.activated()
    Keys.onReturnPressed: if (opensDetail) pill.activated()
    Keys.onEnterPressed: if (opensDetail) pill.activated()
    Keys.onSpacePressed: if (opensDetail) pill.activated()

    MouseArea {
        objectName: "workspace.status.area"
        anchors.fill: parent
        enabled: pill.opensDetail
        cursorShape: pill.opensDetail ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: pill.activated()
    }
    TessalyFocusMark { cornerRadius: pill.radius; shown: pill.opensDetail && pill.activeFocus }

    Row {
        id: content
        x: 10
        y: 6
        spacing: 7
        MacStatusPillDot {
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
