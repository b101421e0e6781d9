import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The startup splash: frameless, above the other windows, never focused and
// transparent for input. Its title keeps it from being taken for the main window.
Window {
    id: window

    required property var presentation

    objectName: "splash"
    title: "Zorvalis Splash"
    width: 430
    height: 360
    minimumWidth: 430
    maximumWidth: 430
    minimumHeight: 360
    maximumHeight: 360
    visible: false
    flags: Qt.SplashScreen | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    // An X screen without a compositor cannot show a translucent window: the
    // splash stands on the soft surface colour.
    color: TessalyTokens.soft

    StartupSplashContentView {
        anchors.fill: parent
        shown: window.presentation ? window.presentation.visible : false
        duration: window.presentation ? window.presentation.durationMilliseconds : 550
        curve: window.presentation ? window.presentation.bezierCurve : [0.2, 0.8, 0.2, 1.0, 1, 1]
    }
}
