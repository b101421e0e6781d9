import QtQuick
import Quandrel.Kit

// A titled group of settings fields, placed directly or in a bordered card. The
// fields stack with no spacing of their own: they bring their own separators.
Item {
    id: group

    property string title
    property bool card: false
    default property alias content: fields.data
    readonly property var look: TessalyKit.fieldGroupLook(title, card)

    implicitWidth: Math.max(caption.visible ? caption.implicitWidth : 0, frame.implicitWidth)
    implicitHeight: (caption.visible ? caption.height + look.spacing : 0) + frame.height

    Text {
        id: caption
        objectName: "fieldGroup.title"
        visible: group.look.showsTitle
        width: group.width
        text: group.title
        textFormat: Text.PlainText
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: TessalyTokens.fontSize.caption
        font.weight: Font.DemiBold
        // Screen readers list a settings page by its groups.
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        id: frame
        objectName: "fieldGroup.frame"
        y: caption.visible ? caption.height + group.look.spacing : 0
        width: group.width
        implicitWidth: fields.implicitWidth + 2 * group.look.horizontalInset
        height: fields.height + 2 * group.look.verticalInset
        color: group.look.framed ? StudioStyle.surface : "transparent"
        radius: group.look.cornerRadius
        border.width: group.look.framed ? 1 : 0
        border.color: StudioStyle.border

        Column {
            id: fields
            objectName: "fieldGroup.fields"
            x: group.look.horizontalInset
            y: group.look.verticalInset
            width: parent.width - 2 * group.look.horizontalInset
            spacing: 0
        }
    }
}
