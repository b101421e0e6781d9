import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// One task of the idle home as a whole-card button: the hero card (its identifier
// says so) with the illustration and an action pill, or a tool tile with its icon.
// A tool tile rises under the pointer; the chevron nudges right on both.
T.AbstractButton {
    id: card

    property string symbol
    property string title
    property string detail
    property string actionTitle
    property var actionIdentifier: undefined
    property bool reduceMotion: TessalyTokens.reduceMotion
    // Tighter paddings and a smaller illustration, where the home has little height.
    property bool compact: false
    readonly property var look: StudioKit.taskCardLook(symbol, actionIdentifier === undefined ? null
                                                                                                 : actionIdentifier,
                                                          hovered, reduceMotion)
    readonly property real rise: lift.y

    objectName: look.identifier
    hoverEnabled: true
    implicitWidth: look.hero ? 640 : 240
    implicitHeight: Math.max(compact ? 0 : look.minimumHeight, look.hero ? hero.implicitHeight : tool.implicitHeight)
    Accessible.role: Accessible.Button
    Accessible.name: title
    // The action drawn on it is read after what it does.
    Accessible.description: [detail, actionTitle].filter(text => text.length > 0).join(" ")
    containmentMask: TessalyRoundedMask {
        target: card
        radius: 12
    }

    transform: Translate {
        id: lift
        y: -card.look.rise
        Behavior on y {
            enabled: card.look.hoverDuration > 0
            NumberAnimation {
                duration: card.look.hoverDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: TessalyKit.easeOutCurve
            }
        }
    }

    TessalyFocusMark { cornerRadius: 12 }

    background: StudioCardButtonStyle {
        primary: card.look.hero
        hovered: card.hovered
        pressed: card.pressed
        reduceMotion: card.reduceMotion
    }

    contentItem: Item {
        clip: true

        // The hero: texts and pill beside the illustration.
        Item {
            id: hero
            objectName: "studioCard.hero"
            visible: card.look.hero
            anchors.fill: parent
            implicitHeight: Math.max(heroTexts.implicitHeight, illustration.height * illustration.scale)
                            + (card.compact ? 28 : 36)

            Column {
                id: heroTexts
                x: 22
                y: card.compact ? 14 : 18
                width: hero.width - 44 - illustration.width
                spacing: card.compact ? 10 : 18

                Column {
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        width: parent.width
                        text: card.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: StudioStyle.heroText
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 30
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.66
                    }
                    Text {
                        objectName: "studioCard.heroDetail"
                        width: Math.min(430, parent.width)
                        text: card.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: StudioStyle.heroMuted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 12
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 18
                    }
                }
                Rectangle {
                    objectName: "studioCard.pill"
                    width: pill.implicitWidth + 26
                    height: pill.implicitHeight + 16
                    radius: 7
                    color: StudioStyle.mint
                    Row {
                        id: pill
                        x: 13
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 16
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.actionTitle
                            textFormat: Text.PlainText
                            color: StudioStyle.hero
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        StudioDrawing {
                            objectName: "studioCard.heroChevron"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            drawing: "chevron"
                            color: StudioStyle.hero
                            lineWidth: 1.6
                            transform: Translate { x: card.look.chevronOffset }
                        }
                    }
                }
            }
            Item {
                id: illustration
                x: hero.width - 22 - width
                anchors.verticalCenter: parent.verticalCenter
                width: 190
                height: 130
                scale: card.compact ? 0.75 : 1
                transformOrigin: Item.Right
                Accessible.ignored: true
                StudioDrawing {
                    drawing: card.look.hero ? "blueprint" : ""
                    width: 190
                    height: 130
                }
                StudioDrawing {
                    drawing: card.look.hero ? "devices" : ""
                    y: 5
                    width: 190
                    height: 120
                }
            }
        }

        // A tool: the icon's watermark over the bottom-right corner, texts on top.
        Item {
            id: tool
            visible: !card.look.hero
            anchors.fill: parent
            implicitHeight: toolTexts.implicitHeight + (card.compact ? 28 : 36)

            StudioDrawing {
                objectName: "studioCard.watermark"
                x: tool.width - width + 14
                y: tool.height - height + 26
                width: 92
                height: 92
                drawing: "icon"
                glyph: card.look.glyph
                color: StudioStyle.hero
                lineWidth: 1.2
                opacity: card.look.watermarkOpacity
                Accessible.ignored: true
            }
            Column {
                id: toolTexts
                x: 22
                y: card.compact ? 14 : 18
                width: tool.width - 44

                Item {
                    width: parent.width
                    height: 23
                    StudioDrawing {
                        objectName: "studioCard.icon"
                        width: 23
                        height: 23
                        drawing: "icon"
                        glyph: card.look.glyph
                        color: card.hovered ? CommercialStyle.accent : StudioStyle.toolInk
                        lineWidth: 1.65
                        Accessible.ignored: true
                    }
                    StudioDrawing {
                        objectName: "studioCard.chevron"
                        x: parent.width - width
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        drawing: "chevron"
                        color: card.hovered ? CommercialStyle.accent : TessalyTokens.muted
                        lineWidth: 1.6
                        transform: Translate { x: card.look.chevronOffset }
                        Accessible.ignored: true
                    }
                }
                Item { width: 1; height: card.compact ? 8 : 16 }
                Text {
                    width: parent.width
                    text: card.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.14
                }
                Item { width: 1; height: 6 }
                Text {
                    width: parent.width
                    text: card.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 18
                }
                Item { width: 1; height: 8 }
            }
        }
    }
}
