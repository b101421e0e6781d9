import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// What an incoming video is for: watch it here or use it as the virtual camera.
// It draws the picker's presentation value and reports a tap; the model decides
// whether the tap counts.
Column {
    id: picker

    // { shown, header, options: [{ direct, title, detail, symbol, identifier,
    //   enabled, selected }], nextStep, unavailable }
    property var presentation: ({ shown: false, options: [] })

    signal chosen(bool direct)

    objectName: "camera.purpose"
    visible: presentation.shown === true
    height: visible ? implicitHeight : 0
    spacing: 8

    Text {
        width: picker.width
        text: picker.presentation.header || ""
        textFormat: Text.PlainText
        color: TessalyTokens.ink
        font.family: TessalyKit.fontFamily
        font.pixelSize: TessalyTokens.fontSize.label
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }

    Repeater {
        model: picker.presentation.options || []

        // A radio button, not a plain button with the role written over it: once
        // accessibility is on, a control announces the role of its own type.
        T.RadioButton {
            id: row
            required property var modelData
            objectName: modelData.identifier
            width: picker.width
            enabled: modelData.enabled
            opacity: modelData.enabled ? 1 : 0.5
            implicitHeight: label.implicitHeight + 24
            hoverEnabled: false
            autoExclusive: false
            checked: !!modelData.selected
            // A click checks the row by itself; the model's choice decides again.
            onToggled: checked = Qt.binding(() => !!row.modelData.selected)
            Accessible.name: modelData.title
            Accessible.description: modelData.detail
            onClicked: picker.chosen(modelData.direct)

            TessalyFocusMark { cornerRadius: 12 }

            background: Rectangle {
                radius: 12
                color: row.modelData.selected ? Qt.rgba(TessalyTokens.accent.r, TessalyTokens.accent.g, TessalyTokens.accent.b, 0.09) : TessalyTokens.surface
                border.width: 1
                border.color: row.modelData.selected ? TessalyTokens.accent : Qt.rgba(TessalyTokens.muted.r, TessalyTokens.muted.g, TessalyTokens.muted.b, 0.22)
            }
            contentItem: Item {
                id: label
                implicitHeight: Math.max(26, texts.implicitHeight)

                Symbol {
                    id: symbol
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    name: row.modelData.symbol
                    size: 20
                    color: row.modelData.selected ? TessalyTokens.accent : TessalyTokens.muted
                }
                Column {
                    id: texts
                    x: symbol.width + 12
                    width: parent.width - x - mark.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: TessalyTokens.fontSize.label
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: TessalyTokens.fontSize.caption
                        wrapMode: Text.Wrap
                    }
                }
                Symbol {
                    id: mark
                    objectName: row.modelData.identifier + ".mark"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.selected ? "checkmark.circle.fill" : "circle"
                    size: 18
                    color: row.modelData.selected ? TessalyTokens.accent : TessalyTokens.muted
                }
            }
            leftPadding: 12
            rightPadding: 12
            topPadding: 12
            bottomPadding: 12
        }
    }

    Text {
        objectName: "camera.purpose.next"
        width: picker.width
        text: picker.presentation.nextStep || ""
        textFormat: Text.PlainText
        color: TessalyTokens.accent
        font.family: TessalyKit.fontFamily
        font.pixelSize: TessalyTokens.fontSize.caption
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
    Text {
        objectName: "camera.purpose.unavailable"
        visible: !!picker.presentation.unavailable
        width: picker.width
        text: picker.presentation.unavailable || ""
        textFormat: Text.PlainText
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: TessalyTokens.fontSize.caption
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
}
