import QtQuick
import Quandrel.Kit

// An approval's explanation as the card draws it: header, facts, body (left out
// when empty), pairing code.
Column {
    id: explanation

    property var approval: ({})

    spacing: 12

    CardHeader {
        width: explanation.width
        symbol: explanation.approval.symbol || ""
        eyebrow: explanation.approval.eyebrow || ""
        title: explanation.approval.title || ""
        iconTint: TessalyTokens.accentDeep
        iconFill: TessalyTokens.accentSoft
        eyebrowTint: TessalyTokens.muted
        tileSize: 32
        titleSize: 16
        eyebrowSize: 11.5
        showsWordmark: true
    }
    CardFacts {
        visible: (explanation.approval.facts || []).length > 0
        width: explanation.width
        facts: explanation.approval.facts || []
    }
    CardBody {
        objectName: "background.approval.body"
        visible: (explanation.approval.detail || "") !== ""
        width: explanation.width
        text: explanation.approval.detail || ""
    }
    CardPairingCode {
        visible: explanation.approval.hasCode || false
        width: explanation.width
        challenge: explanation.approval.challenge || ""
        boxHeight: 40
    }
}
