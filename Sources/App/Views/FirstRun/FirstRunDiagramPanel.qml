import QtQuick
import Quandrel.Kit

// The dark frame around an example diagram, tagged in its top leading corner. An
// illustration: it takes no clicks and no focus; a screen reader reads it as one picture,
// its tag for the name and the diagram's words (`words`) for the description.
Rectangle {
    id: panel

    property string tag
    property var words: []
    default property alias content: inner.data

    implicitHeight: inner.height + 30 + 22
    height: implicitHeight
    radius: 12
    color: StudioStyle.hero
    enabled: false
    activeFocusOnTab: false
    Accessible.role: Accessible.Graphic
    Accessible.name: tag
    Accessible.description: words.filter(word => !!word).join(". ")

    Item {
        id: inner
        x: 20
        y: 30
        width: panel.width - 40
        height: childrenRect.height
    }
    Text {
        x: 16
        y: 10
        text: panel.tag
        textFormat: Text.PlainText
        font.family: TessalyKit.fontFamily
        font.pixelSize: 11
        font.letterSpacing: 0.7
        color: StudioStyle.heroMuted
        Accessible.ignored: true
    }
}
