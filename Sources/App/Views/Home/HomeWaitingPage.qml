import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quandrel.Kit

// The page waiting for a phone or tablet: Back, the task's header, and a card with
// the QR code (or its preparing state) beside the three steps. `page` is the home's
// value; the code comes from the image provider and is drawn 256 x 256 without
// smoothing. The page tells the home when it comes and goes (the 1 s refresh runs
// only in between).
Flickable {
    id: flick

    property var page: ({})
    signal back()
    signal appeared()
    signal disappeared()

    objectName: "home.waiting"
    contentWidth: width
    contentHeight: column.implicitHeight + 10 + 20
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
        // Only a bar that can scroll is there for a screen reader.
        Accessible.ignored: size >= 1
    }

    Component.onCompleted: {
        appeared();
        Qt.callLater(flick.takeFocus);
    }
    Component.onDestruction: disappeared()

    // The page opens with the keyboard on Back: a person who came here by a key can
    // always leave the same way. A sheet or layer already holding the keys keeps them.
    function takeFocus() {
        // A sheet, a layer or a control of the page itself already holding the keys keeps them.
        for (let item = flick.Window.activeFocusItem; item; item = item.parent) {
            if (item === flick || item.objectName === "home.focusedSheet" || item.objectName.indexOf("home.layer.") === 0)
                return;
        }
        if (flick.visible)
            backButton.forceActiveFocus(Qt.OtherFocusReason);
    }
    // Escape, Alt+Left and Backspace go back from anywhere on the page.
    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier;
        if (event.key === Qt.Key_Back || plain && (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace)
                || event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier) {
            event.accepted = true;
            flick.back();
        }
    }

    Column {
        id: column
        objectName: "home.mobile-waiting.column"
        x: 32 + (flick.width - 64 - width) / 2
        y: 10
        width: Math.min(880, flick.width - 64)
        spacing: 0

        // Back: the whole 28-point label takes the click, 6 points left of the column;
        // a button for the keyboard too, which takes the focus as the page opens.
        T.AbstractButton {
            id: backButton
            objectName: "home.mobile-waiting.back"
            x: -6
            width: backLabel.implicitWidth + 12
            height: 28
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            text: flick.page.backTitle || ""
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: flick.back()
            onClicked: flick.back()
            Keys.onReturnPressed: flick.back()
            Keys.onEnterPressed: flick.back()
            TessalyFocusMark { cornerRadius: 6 }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: Item {}
            background: Item {}
            Row {
                id: backLabel
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    size: 12
                    weight: Font.DemiBold
                    color: TessalyTokens.accentDeep
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: flick.page.backTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: TessalyTokens.accentDeep
                    Accessible.ignored: true
                }
            }
        }

        Item { width: 1; height: 6 }
        Row {
            objectName: "home.mobile-waiting.header"
            width: column.width
            spacing: 16
            Rectangle {
                width: 44
                height: 44
                radius: 12
                color: TessalyTokens.accent
                Accessible.ignored: true
                Symbol {
                    anchors.centerIn: parent
                    name: flick.page.taskSymbol || "display"
                    size: 20
                    weight: Font.DemiBold
                    color: "white"
                }
            }
            Text {
                objectName: "home.mobile-waiting.title"
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 60
                text: flick.page.taskTitle || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: TessalyTokens.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Item { width: 1; height: 16 }
        Rectangle {
            id: card
            objectName: "home.mobile-waiting.card"
            width: column.width
            height: Math.max(hero.implicitHeight, steps.implicitHeight)
            radius: 12
            color: StudioStyle.surface
            // No mask: the software renderer draws no effects, and the card must show there too.

            QRHeroBackground {
                width: 312
                height: card.height
            }
            Column {
                id: hero
                objectName: "home.mobile-waiting.hero"
                width: 312
                topPadding: 20
                bottomPadding: 20
                spacing: 0
                y: Math.max(0, (card.height - implicitHeight) / 2)

                QRCodeCard {
                    visible: !!flick.page.showsCode
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: flick.page.codeSource || ""
                    accessibilityLabel: flick.page.codeAccessibilityLabel || ""
                    accessibilityIdentifier: "home.mobile-waiting.qr"
                    image.x: 4
                    image.y: 4
                    image.width: 256
                    image.height: 256
                    image.cache: false
                }
                Item {
                    objectName: "home.mobile-waiting.preparing"
                    visible: !flick.page.showsCode
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 264
                    height: 264
                    Accessible.role: Accessible.Indicator
                    Accessible.name: flick.page.preparingTitle || ""
                    Column {
                        anchors.centerIn: parent
                        spacing: 10
                        BusyIndicator {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: flick.page.isPreparing !== false
                            // Spins only where it can be seen.
                            running: parent.parent.visible && visible && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: flick.page.preparingTitle || ""
                            textFormat: Text.PlainText
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 13
                            color: TessalyTokens.accentDeep
                        }
                        Text {
                            objectName: "home.mobile-waiting.unavailable-detail"
                            visible: !!flick.page.unavailableDetail
                            width: 240
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: flick.page.unavailableDetail || ""
                            textFormat: Text.PlainText
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 12
                            color: TessalyTokens.muted
                        }
                    }
                }
                Item {
                    visible: flick.page.deviceName !== undefined && flick.page.deviceName !== null
                    width: 1
                    height: 20
                }
                Rectangle {
                    id: chip
                    objectName: "home.mobile-waiting.device"
                    visible: flick.page.deviceName !== undefined && flick.page.deviceName !== null
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: chipRow.implicitWidth + 24
                    height: chipRow.implicitHeight + 12
                    radius: height / 2
                    color: CommercialStyle.card
                    border.color: TessalyTokens.accentLine
                    border.width: 1
                    Row {
                        id: chipRow
                        x: 12
                        y: 6
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: TessalyTokens.accent
                        }
                        Text {
                            id: deviceName
                            objectName: "home.mobile-waiting.deviceName"
                            anchors.verticalCenter: parent.verticalCenter
                            // Whole while it fits in 220 points, else cut at the tail; never wrapped.
                            width: Math.min(implicitWidth, 220)
                            text: flick.page.deviceName || ""
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }
                }
                Text {
                    objectName: "home.mobile-waiting.autoRefresh"
                    visible: chip.visible
                    width: 272
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: 8
                    text: flick.page.autoRefresh || ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    color: TessalyTokens.accentDeep
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }

            Column {
                id: steps
                objectName: "home.mobile-waiting.steps"
                x: 312
                width: card.width - 312
                leftPadding: 36
                rightPadding: 28
                topPadding: 20
                bottomPadding: 20
                spacing: 0
                readonly property real innerWidth: width - leftPadding - rightPadding

                Text {
                    width: steps.innerWidth
                    text: flick.page.heading || ""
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
                    width: steps.innerWidth
                    topPadding: 6
                    text: flick.page.subtitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 14
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Item { width: 1; height: 16 }
                Repeater {
                    model: flick.page.steps || []
                    QRStepRow {
                        id: stepRow
                        required property var modelData
                        width: steps.innerWidth
                        symbol: modelData.symbol
                        style: modelData.style
                        pulses: modelData.pulses
                        title: modelData.title
                        detail: modelData.detail
                        isLast: modelData.isLast
                        QRStepChip {
                            visible: !!stepRow.modelData.chip
                            text: stepRow.modelData.chip ? stepRow.modelData.chip.text : ""
                            fill: stepRow.modelData.chip ? TessalyTokens[stepRow.modelData.chip.fill] : "transparent"
                            ink: stepRow.modelData.chip ? TessalyTokens[stepRow.modelData.chip.ink] : "transparent"
                            showsDot: stepRow.modelData.chip ? stepRow.modelData.chip.showsDot : false
                        }
                    }
                }
                Item { width: 1; height: 16 }
                Rectangle {
                    width: steps.innerWidth
                    height: 1
                    color: TessalyTokens.line
                }
                Text {
                    width: steps.innerWidth
                    topPadding: 12
                    text: flick.page.nearbyDetail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.color: StudioStyle.border
                border.width: 1
            }
        }
    }
}
