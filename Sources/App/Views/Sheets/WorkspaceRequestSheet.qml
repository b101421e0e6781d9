import QtQuick
import Quandrel.Kit

// The workspace request sheet's content: header, detail, who it is with, the
// pairing code, and either Allow / Deny (or Yes / No) filling the width side by
// side, or one Cancel at the leading edge.
Column {
    id: sheet

    property var request: ({})
    property bool active: true
    readonly property var r: request || ({})
    readonly property var primary: r.primary || null
    readonly property var secondary: r.secondary || ({})

    signal activated(string action)

    width: parent ? parent.width : 532
    spacing: 16

    CardHeader {
        objectName: "requestSheet.header"
        width: sheet.width
        symbol: sheet.r.symbol || "link"
        eyebrow: sheet.r.eyebrow || ""
        title: sheet.r.title || ""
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
        text: sheet.r.detail || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 14
        color: TessalyTokens.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
    RequestDeviceSummary {
        objectName: "requestSheet.deviceSummary"
        visible: !!sheet.r.showsDeviceSummary
        width: sheet.width
        peerName: sheet.r.peerName || ""
        detail: sheet.r.peerDetail || ""
        icon: sheet.r.peerIcon || ({ symbol: "pc", tile: 46, symbolSize: 23, cornerRadius: 8 })
    }
    CardFacts {
        visible: (sheet.r.facts || []).length > 0
        width: sheet.width
        facts: sheet.r.facts || []
    }
    CardPairingCode {
        objectName: "requestSheet.code"
        visible: !!sheet.r.challenge
        width: sheet.width
        challenge: sheet.r.challenge || ""
        boxHeight: 48
    }
    Row {
        objectName: "requestSheet.decision"
        visible: sheet.primary !== null
        width: sheet.width
        spacing: 12
        SheetButton {
            id: primaryButton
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
        id: onlyButton
        visible: sheet.primary === null
        widthLimit: sheet.width
        model: sheet.primary === null ? sheet.secondary : ({})
        onActivated: action => sheet.activated(action)
    }
    SheetShortcuts {
        visible: false
        buttons: sheet.primary ? [sheet.primary, sheet.secondary] : [sheet.secondary]
        escapeAction: sheet.r.escapeAction || ""
        active: sheet.active
        scope: sheet
        onActivated: action => sheet.activated(action)
    }

    // Where the focus goes as the sheet opens: the primary button, or the one there is.
    function defaultButton() {
        return sheet.primary !== null ? primaryButton : onlyButton;
    }
}
