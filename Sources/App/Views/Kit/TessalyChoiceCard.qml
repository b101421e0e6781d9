import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// One selectable option drawn as a card with a check mark when selected. It only
// reports clicks; the page decides what is selected. A card given an
// `accessibilityIdentifier` carries it as its objectName.
// A radio button, not a plain button with the role written over it: once
// accessibility is on, a control sets its accessible role and checked state from
// its own type and `checked`, whatever the Accessible properties say.
T.RadioButton {
    id: card

    property string title
    property var detail: undefined
    property bool selected: false
    property var accessibilityIdentifier: undefined

    readonly property var look: TessalyKit.choiceCardLook(title, detail === undefined ? null : detail, selected,
                                                          accessibilityIdentifier === undefined ? null
                                                                                                : accessibilityIdentifier,
                                                          TessalyTokens.dark)

    objectName: look.identifier
    implicitWidth: 240
    implicitHeight: Math.max(look.minimumHeight, content.implicitHeight + 2 * look.padding)
    hoverEnabled: false
    autoExclusive: false
    checked: selected
    // A click checks the card by itself; the page's selection decides again.
    onToggled: checked = Qt.binding(() => card.selected)
    Accessible.name: title
    Accessible.description: look.showsDetail ? detail : ""

    background: Rectangle {
        color: card.look.fill
        radius: card.look.cornerRadius
        border.width: card.look.borderWidth
        border.color: card.look.border
    }

    TessalyFocusMark { cornerRadius: card.look.cornerRadius }

    contentItem: Item {
        id: content
        implicitHeight: Math.max(mark.height, texts.implicitHeight)

        Symbol {
            id: mark
            objectName: "choiceCard.mark"
            name: card.look.markSymbol
            size: 16
            weight: Font.DemiBold
            color: card.look.markColor
        }
        Column {
            id: texts
            x: mark.width + 10
            width: parent.width - x
            spacing: 3

            Text {
                objectName: "choiceCard.title"
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.label
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Text {
                objectName: "choiceCard.detail"
                visible: card.look.showsDetail
                width: parent.width
                text: card.look.showsDetail ? card.detail : ""
                textFormat: Text.PlainText
                color: TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.caption
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }
    leftPadding: look.padding
    rightPadding: look.padding
    topPadding: look.padding
    bottomPadding: look.padding
}
