import QtQuick
import Quandrel.Kit

// The workspace request sheet's content: header, detail, who it is with, the
// pairing code, and either Allow / Deny (or Yes / No) filling the width side by
// side, or one Cancel at the leading edge.
Column {
    id: sheet

    property var request: ({})
    property bool active: true
    readonly property var primary: request.primary || null
    readonly property var secondary: request.secondary || ({})

    signal activated(string action)

    width: parent ? parent.width : 532
    spacing: 16

    MacCardHeader {
        objectName: "requestSheet.header"
        width: sheet.width
        symbol: sheet.request.symbol || "link"
        eyebrow: sheet.request.eyebrow || ""
        title: sheet.request.title || ""
        iconTint: TessalyTokens.accentDeep
        iconFill: TessalyTokens.accentSoft
        eyebrowTint: TessalyTokens.muted
        tileSize: 40
        titleSize: 20
        eyebrowSize: 12
    }
    Text {
        objectName: "requestSheet.detail"
        visible: text !== ""
        width: sheet.width
        text: sheet.request.detail || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 14
        color: TessalyTokens.muted
    }
    RequestDeviceSummary {
        objectName: "requestSheet.deviceSummary"
        visible: !!sheet.request.showsDeviceSummary
        width: sheet.width
        peerName: sheet.request.peerName || ""
        detail: sheet.request.peerDetail || ""
        icon: sheet.request.peerIcon || "pc"
    }
    MacCardFacts {
        visible: (sheet.request.facts || []).length > 0
        width: sheet.width
        facts: sheet.request.facts || []
    }
    MacCardPairingCode {
        objectName: "requestSheet.code"
        visible: !!sheet.request.challenge
        width: sheet.width
        challenge: sheet.request.challenge || ""
        boxHeight: 48
    }
    Row {
        objectName: "requestSheet.decision"
        visible: sheet.primary !== null
        width: sheet.width
        spacing: 12
        SheetButton {
            width: (sheet.width - 12) / 2
            model: sheet.primary || ({})
            onActivated: action => sheet.activated(action)
        }
        SheetButton {
            width: (sheet.width - 12) / 2
            model: sheet.secondary
            onActivated: action => sheet.activated(action)
        }
    }
    SheetButton {
        visible: sheet.primary === null
        model: sheet.primary === null ? sheet.secondary : ({})
        onActivated: action => sheet.activated(action)
    }
    SheetShortcuts {
        visible: false
        buttons: sheet.primary ? [sheet.primary, sheet.secondary] : [sheet.secondary]
        active: sheet.active
        onActivated: action => sheet.activated(action)
    }
}
