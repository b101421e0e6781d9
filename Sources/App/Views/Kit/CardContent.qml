import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// A box as tall as its content at its width up to `maxHeight`; the rest scrolls.
// The content is one item whose implicit height is its height at the box's width.
Flickable {
    id: box

    property real maxHeight: 140
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: TessalyKit.cardContentHeight(maxHeight, holder.childrenRect.width, holder.childrenRect.height,
                                                 width)
    contentWidth: width
    contentHeight: holder.childrenRect.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    ScrollBar.vertical: ScrollBar {
        objectName: "cardContent.scrollBar"
        policy: box.contentHeight > box.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    Item {
        id: holder
        width: box.width
        height: childrenRect.height
    }
}
