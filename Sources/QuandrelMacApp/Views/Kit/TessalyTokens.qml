pragma Singleton
import QtQuick

// The design tokens the windows draw with (the light appearance; the
// application is always light).
QtObject {
    readonly property color accent: "#0E7C68"
    readonly property color accentSoft: "#E4F4EF"
    readonly property color accentLine: "#BFE3D8"
    readonly property color attention: "#956100"
    readonly property color attentionSoft: "#FFF3D8"
    readonly property color danger: "#B42318"
    readonly property color dangerLine: "#EBC9C5"
    readonly property color dangerSoft: "#FFF2F0"
    readonly property color infoAccent: "#1E4FB5"
    readonly property color infoSoft: "#EBF5FF"
    readonly property color soft: "#F6F9F8"
    readonly property color ink: "#15201D"
    readonly property color muted: "#5E6B67"
    readonly property color line: "#DCE4DC"
    readonly property color surface: "#FFFFFE"
    readonly property color windowBackground: "#FBFCFC"
}
