import QtQuick
import Quandrel.Kit


// The peer's picture fitted into the area; a press, drag and release on it go to
// the view as pointer samples (the view sends them only while control is active).
Item {
    id: picture

    property var view: null
    property string accessibilityLabel
    readonly property bool hasFrame: frame.hasFrame

    ViewerFrameItem {
        id: frame
        anchors.fill: parent
        source: picture.view
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => picture.send(0, mouse)
        onPositionChanged: mouse => picture.send(1, mouse)
        onReleased: mouse => picture.send(2, mouse)
    }
    function send(phase, mouse) {
        if (view)
            view.picturePointer(phase, mouse.x, mouse.y, width, height);
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: accessibilityLabel
}
