import QtQuick

// The application's icon, drawn: two device outlines over the brand gradient.
Rectangle {
    id: root
    radius: width * 0.24
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: Qt.rgba(0.09, 0.78, 0.72, 1) }
        GradientStop { position: 1.0; color: Qt.rgba(0.18, 0.43, 1.0, 1) }
    }
    Accessible.ignored: true

    Rectangle {
        x: root.width * 0.18
        y: root.height * 0.26
        width: root.width * 0.46
        height: root.height * 0.34
        radius: root.width * 0.05
        color: "transparent"
        border.color: "white"
        border.width: Math.max(2, root.width * 0.05)
    }
    Rectangle {
        x: root.width * 0.56
        y: root.height * 0.42
        width: root.width * 0.24
        height: root.height * 0.36
        radius: root.width * 0.05
        color: Qt.rgba(1, 1, 1, 0.9)
    }
}
