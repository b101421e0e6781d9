import QtQuick
import Quandrel.Kit

// A focused card's content, laid out the same way for every sheet: the eyebrow,
// the title block (at most 220 high; the rest scrolls), what the sheet adds, and
// the action row from the leading edge. `message`: { eyebrow, title, detail,
// noteTitle, noteDetail (the sheet's: what else its end cut, below the detail),
// buttons }. With `bodyMaxHeight` the part above the buttons scrolls within it.
Column {
    id: card

    property var message: ({})
    property bool active: true
    property real bodyMaxHeight: 0
    // Whether the sheet adds something between the title block and the buttons.
    property bool hasExtra: false
    default property alias extra: extraSlot.data
    readonly property var m: message || ({})
    readonly property var buttons: m.buttons || []

    signal activated(string action)

    width: parent ? parent.width : 532
    spacing: 18
    // Announced as what it is: an alert with its title and what it says, not its button alone.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: m.title || m.eyebrow || ""
    Accessible.description: [m.detail || "", m.noteTitle || "", m.noteDetail || ""].filter(t => t.length > 0).join(" ")

    CardContent {
        id: body
        objectName: "focusedMessage.body"
        width: card.width
        maxHeight: card.bodyMaxHeight > 0 ? card.bodyMaxHeight : 100000

        Column {
            width: body.width
            spacing: 18

            Text {
                objectName: "focusedMessage.eyebrow"
                width: parent.width
                text: card.m.eyebrow || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: TessalyTokens.muted
                elide: Text.ElideRight
                // Read too: on the outcome panel it is what says "Not connected".
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            CardContent {
                id: titleBlock
                objectName: "focusedMessage.titleBlock"
                width: parent.width
                maxHeight: 220

                Column {
                    width: titleBlock.width
                    spacing: 8
                    Text {
                        objectName: "focusedMessage.title"
                        width: parent.width
                        text: card.m.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: TessalyTokens.ink
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "focusedMessage.detail"
                        visible: text !== ""
                        width: parent.width
                        text: card.m.detail || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 14
                        color: TessalyTokens.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Column {
                        objectName: "focusedMessage.note"
                        visible: noteTitle.text !== ""
                        width: parent.width
                        topPadding: 8
                        spacing: 4
                        Text {
                            id: noteTitle
                            objectName: "focusedMessage.noteTitle"
                            width: parent.width
                            text: card.m.noteTitle || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text === ""
                        }
                        Text {
                            objectName: "focusedMessage.noteDetail"
                            visible: text !== ""
                            width: parent.width
                            text: card.m.noteDetail || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
            // Only what the sheet shows takes room: hidden additions add no height.
            Column {
                id: extraSlot
                objectName: "focusedMessage.extra"
                visible: card.hasExtra
                width: parent.width
            }
        }
    }

    // The buttons in the cards' wrapping row.
    CardActionRowLayout {
        objectName: "focusedMessage.actions"
        width: card.width
        gap: 12
        Repeater {
            id: buttonRepeater
            model: card.buttons
            delegate: SheetButton {
                required property var modelData
                model: modelData
                onActivated: action => card.activated(action)
            }
        }
    }

    SheetShortcuts {
        visible: false
        buttons: card.buttons
        escapeAction: card.m.escapeAction || ""
        active: card.active
        scope: card
        onActivated: action => card.activated(action)
    }

    // Where the focus goes as the sheet opens: the button Return answers by default;
    // without one the cancel button (an end card's Cancel, not its End).
    function defaultButton() {
        for (const shortcut of ["return", "escape"]) {
            for (let i = 0; i < buttonRepeater.count; ++i) {
                const item = buttonRepeater.itemAt(i);
                if (item && item.m.shortcut === shortcut)
                    return item;
            }
        }
        return null;
    }
}
