import QtQuick
import Quandrel.Kit

// A tutorial page: the heading, then the text column and the art column sharing
// the width equally, both kept at the top.
Column {
    id: page

    property string title
    default property alias text: left.data
    property alias art: right.data

    spacing: 0

    FirstRunHeading {
        width: page.width
        title: page.title
    }
    Row {
        spacing: 20
        Column {
            id: left
            width: (page.width - 20) / 2
            spacing: 12
        }
        Item {
            id: right
            width: (page.width - 20) / 2
            height: childrenRect.height
        }
    }
}
