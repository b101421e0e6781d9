pragma Singleton
import QtQuick

// The application's colours, taken over from the tokens.
QtObject {
    readonly property color accent: TessalyTokens.accent
    readonly property color accentSoft: TessalyTokens.accentSoft
    readonly property color attention: TessalyTokens.attention
    readonly property color attentionSoft: TessalyTokens.attentionSoft
    readonly property color danger: TessalyTokens.danger
    readonly property color dangerLine: TessalyTokens.dangerLine
    readonly property color dangerSoft: TessalyTokens.dangerSoft
    readonly property color soft: TessalyTokens.soft
}
