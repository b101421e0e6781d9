import QtQuick
import Quandrel.Kit

// A titled card with an icon badge around any content: header padded 20 at the
// sides, 15 above and 4 below; the content padded 20 at the sides and 10 above and
// below (content that brings its own padding keeps both). The studio's surface and
// border stay the same in either appearance; the badge, the title and the content
// follow the appearance of the window the card is in (the main window's is light).
Rectangle {
    id: card

    property string title
    property string icon: "warning"
    default property alias content: slot.data

    width: parent ? parent.width : 560
    height: header.height + 19 + slot.height + 20
    radius: 12
    color: StudioStyle.surface
    border.width: 1
    border.color: StudioStyle.border

    Row {
        id: header
        x: 20
        y: 15
        spacing: 6
        Rectangle {
            objectName: "workspaceCard.badge"
            width: 28
            height: 28
            radius: 8
            color: CommercialStyle.accentSoft
            TessalyWorkspaceIcon {
                objectName: "workspaceCard.icon"
                anchors.centerIn: parent
                name: card.icon
                size: 18
                color: CommercialStyle.accent
            }
        }
        Text {
            objectName: "workspaceCard.title"
            anchors.verticalCenter: parent.verticalCenter
            text: card.title
            textFormat: Text.PlainText
            font.family: TessalyKit.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: TessalyTokens.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Item {
        id: slot
        x: 20
        y: header.y + header.height + 4 + 10
        width: card.width - 40
        height: childrenRect.height
    }
}
