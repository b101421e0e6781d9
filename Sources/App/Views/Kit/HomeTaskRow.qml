import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// A task of the main window's home as one row button: tinted icon tile, title and
// detail, and the action with a chevron at the trailing side. The whole padded
// row takes the click; hovering tints the card and nudges the chevron.
T.AbstractButton {
    id: row

    property string symbol
    property color tint: TessalyTokens.accent
    property color tintSoft: TessalyTokens.accentSoft
    property string title
    property string detail
    property string actionTitle
    property var actionIdentifier: undefined
    readonly property var look: StudioKit.homeTaskRowLook(hovered)

    function paint(c) {
        const base = c.source === "commercial" ? CommercialStyle[c.name] : TessalyTokens[c.name]
        return Qt.rgba(base.r, base.g, base.b, base.a * c.opacity)
    }

    objectName: StudioKit.homeTaskRowIdentifier(actionIdentifier === undefined ? null : actionIdentifier)
    hoverEnabled: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 13
    bottomPadding: 13
    implicitWidth: 520
    implicitHeight: Math.max(44, texts.implicitHeight) + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: title
    // The action drawn on it is read after what it does.
    Accessible.description: [detail, actionTitle].filter(text => text.length > 0).join(" ")

    TessalyFocusMark { cornerRadius: 12 }

    background: Item {
        // The shadows lie under a static card shape, so hover never redraws them.
        Rectangle {
            id: shadowShape
            anchors.fill: parent
            radius: 16
            color: "white"
            visible: false
        }
        DropShadow {
            objectName: "homeTaskRow.nearShadow"
            anchors.fill: parent
            source: shadowShape
            color: Qt.rgba(TessalyTokens.shadowInk.r, TessalyTokens.shadowInk.g, TessalyTokens.shadowInk.b, 0.05)
            radius: 1
            samples: 3
            verticalOffset: 1
            cached: true
        }
        DropShadow {
            objectName: "homeTaskRow.farShadow"
            anchors.fill: parent
            source: shadowShape
            color: Qt.rgba(TessalyTokens.shadowInk.r, TessalyTokens.shadowInk.g, TessalyTokens.shadowInk.b, 0.06)
            radius: 12
            samples: 25
            verticalOffset: 8
            cached: true
        }
        Rectangle {
            objectName: "homeTaskRow.card"
            anchors.fill: parent
            radius: 16
            color: row.paint(row.look.background)
            border.width: 1
            border.color: row.paint(row.look.border)
            Behavior on color { ColorAnimation { duration: row.look.duration; easing.type: Easing.Bezier; easing.bezierCurve: TessalyKit.easeOutCurve } }
            Behavior on border.color { ColorAnimation { duration: row.look.duration; easing.type: Easing.Bezier; easing.bezierCurve: TessalyKit.easeOutCurve } }
        }
    }

    contentItem: Item {
        implicitHeight: Math.max(44, texts.implicitHeight)

        Rectangle {
            id: tile
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 12
            color: row.tintSoft
            Symbol {
                anchors.centerIn: parent
                name: row.symbol
                size: 20
                weight: Font.DemiBold
                color: row.tint
            }
        }
        Column {
            id: texts
            x: tile.width + 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - 8 - action.width
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                objectName: "homeTaskRow.detail"
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: 12
            }
        }
        Row {
            id: action
            objectName: "homeTaskRow.action"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.actionTitle
                textFormat: Text.PlainText
                color: CommercialStyle.accent
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            TessalyWorkspaceIcon {
                objectName: "homeTaskRow.chevron"
                anchors.verticalCenter: parent.verticalCenter
                name: "chevronRight"
                size: 12
                color: row.paint(row.look.chevron)
                transform: Translate {
                    x: row.look.chevronOffset
                    Behavior on x { NumberAnimation { duration: row.look.duration; easing.type: Easing.Bezier; easing.bezierCurve: TessalyKit.easeOutCurve } }
                }
                Behavior on color { ColorAnimation { duration: row.look.duration; easing.type: Easing.Bezier; easing.bezierCurve: TessalyKit.easeOutCurve } }
            }
        }
    }
}
