import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quandrel.Kit

// The consent page: what is sent and what never is, the decision card with its two
// equal buttons, the failure line, the details and the legal footer. Shown as it
// is when it fits; otherwise the same page scrolls, with 8 above and below.
Item {
    id: consent

    property var values: ({})
    readonly property bool scrolls: page.implicitHeight > height
    readonly property var details: values.details || []
    readonly property bool saveFailed: values.saveFailed !== undefined && values.saveFailed !== null
    signal chosen(bool share)
    signal detailsToggled(bool shows)
    signal linkActivated(string name)

    // The page opens with the keyboard on the first of its two equal choices.
    function takeFocus() {
        declineButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    // A control the keyboard reaches above or below the visible part scrolls into view
    // (the legal links lie past the fold at the window's minimum size).
    Connections {
        target: consent.Window.window
        function onActiveFocusItemChanged() {
            const item = consent.Window.activeFocusItem;
            let inside = item;
            while (inside && inside !== scroller.contentItem)
                inside = inside.parent;
            if (!inside || !consent.scrolls)
                return;
            const top = item.mapToItem(scroller.contentItem, 0, 0).y - 12;
            const bottom = top + item.height + 24;
            if (top < scroller.contentY)
                scroller.contentY = Math.max(-scroller.topMargin, top);
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight + scroller.bottomMargin - scroller.height,
                                             bottom - scroller.height);
        }
    }

    Flickable {
        id: scroller
        objectName: "first-run.consent.scroll"
        anchors.fill: parent
        clip: true
        interactive: consent.scrolls
        topMargin: consent.scrolls ? 8 : 0
        bottomMargin: consent.scrolls ? 8 : 0
        contentWidth: width
        contentHeight: consent.scrolls ? page.implicitHeight : consent.height
        boundsBehavior: Flickable.StopAtBounds
        // In the page's side margin, clear of the content.
        ScrollBar.vertical: ScrollBar {
            objectName: "first-run.consent.scrollBar"
            parent: consent
            x: consent.width + 10
            y: scroller.y
            height: scroller.height
            policy: consent.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: page
            objectName: "first-run.consent.page"
            width: scroller.width
            spacing: 0

            FirstRunHeading {
                width: page.width
                title: consent.values.title || ""
                lede: consent.values.lede
            }
            Row {
                id: mainRow
                width: page.width
                spacing: 20

                FirstRunPanel {
                    id: listsPanel
                    width: mainRow.width - card.width - mainRow.spacing
                    height: Math.max(implicitHeight, card.height)
                    Row {
                        width: parent.width
                        spacing: 20
                        FirstRunConsentList {
                            width: (parent.width - 20) / 2
                            values: consent.values.sent || ({})
                        }
                        FirstRunConsentList {
                            width: (parent.width - 20) / 2
                            values: consent.values.never || ({})
                        }
                    }
                }

                // The decision card.
                Rectangle {
                    id: card
                    objectName: "first-run.consent.card"
                    width: 330
                    height: cardColumn.implicitHeight + 48
                    radius: 12
                    color: StudioStyle.hero

                    Column {
                        id: cardColumn
                        x: 24
                        y: 24
                        width: card.width - 48
                        spacing: 0

                        Text {
                            width: parent.width
                            text: consent.values.cardTitle || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            color: StudioStyle.heroText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Item { width: 1; height: 12 }
                        Row {
                            objectName: "first-run.consent.current"
                            width: parent.width
                            spacing: 8
                            Accessible.role: Accessible.StaticText
                            Accessible.name: consent.values.status || ""
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 8
                                radius: 4
                                color: StudioStyle.heroMuted
                                Accessible.ignored: true
                            }
                            Text {
                                width: parent.width - 16
                                text: consent.values.status || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: TessalyKit.fontFamily
                                font.pixelSize: 13
                                color: StudioStyle.heroMuted
                                Accessible.ignored: true
                            }
                        }
                        Item { width: 1; height: 18 }
                        Row {
                            id: buttons
                            width: parent.width
                            spacing: 12
                            TessalyButton {
                                id: declineButton
                                objectName: "first-run.consent.decline"
                                width: (buttons.width - buttons.spacing) / 2
                                role: "equalChoice"
                                minimumHeight: 44
                                fillsWidth: true
                                weight: Font.Bold
                                text: consent.values.doNotShare || ""
                                onClicked: consent.chosen(false)
                            }
                            TessalyButton {
                                objectName: "first-run.consent.share"
                                width: (buttons.width - buttons.spacing) / 2
                                role: "equalChoice"
                                minimumHeight: 44
                                fillsWidth: true
                                weight: Font.Bold
                                text: consent.values.share || ""
                                onClicked: consent.chosen(true)
                            }
                        }
                        Item { width: 1; height: 10; visible: consent.saveFailed }
                        Text {
                            objectName: "first-run.consent.save-failed"
                            visible: consent.saveFailed
                            width: parent.width
                            text: consent.saveFailed ? consent.values.saveFailed : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: StudioStyle.heroText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Item { width: 1; height: 14 }
                        Text {
                            width: parent.width
                            text: consent.values.changeAnytime || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 12
                            color: StudioStyle.heroMuted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }
                }
            }

            Item { width: 1; height: 14 }
            // The details disclosure.
            T.AbstractButton {
                id: disclosure
                objectName: "first-run.consent.details"
                // The page's state lives in the view state; a click asks for the change.
                checked: consent.values.showsDetails === true
                focusPolicy: Qt.StrongFocus
                implicitWidth: disclosureRow.implicitWidth
                implicitHeight: disclosureRow.implicitHeight
                text: consent.values.detailsSummary || ""
                // An expander, announced expanded or collapsed (the kit's accessibility adds the state).
                readonly property bool accessibleExpanded: checked
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: consent.detailsToggled(!checked)
                TessalyFocusMark { cornerRadius: 4 }
                contentItem: Row {
                    id: disclosureRow
                    spacing: 6
                    TessalyWorkspaceIcon {
                        objectName: "first-run.consent.details.indicator"
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevronRight"
                        size: 12
                        rotation: disclosure.checked ? 90 : 0
                        color: StudioStyle.toolInk
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: disclosure.text
                        textFormat: Text.PlainText
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        font.underline: disclosure.visualFocus
                        color: StudioStyle.toolInk
                        Accessible.ignored: true
                    }
                }
            }
            Item { width: 1; height: 8; visible: disclosure.checked }
            Column {
                objectName: "first-run.consent.detailsContent"
                visible: disclosure.checked
                width: page.width
                spacing: 8
                Repeater {
                    model: consent.details
                    delegate: Column {
                        required property var modelData
                        width: page.width
                        spacing: 1
                        Text {
                            width: parent.width
                            text: parent.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                        Text {
                            width: parent.width
                            text: parent.modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 12
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }
                }
            }

            Item { width: 1; height: 12 }
            // The legal footer.
            Column {
                width: page.width
                spacing: 4
                Rectangle {
                    width: parent.width
                    height: 1
                    color: TessalyTokens.line
                }
                Text {
                    objectName: "first-run.consent.legal"
                    width: parent.width
                    text: consent.values.legal || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Row {
                    spacing: 6
                    FirstRunLink {
                        objectName: "first-run.consent.policy"
                        anchors.verticalCenter: parent.verticalCenter
                        text: consent.values.policyTitle || ""
                        onClicked: consent.linkActivated("policy")
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u00b7"
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 11
                        color: TessalyTokens.muted
                        Accessible.ignored: true
                    }
                    FirstRunLink {
                        objectName: "first-run.consent.provider"
                        anchors.verticalCenter: parent.verticalCenter
                        text: consent.values.providerUsesTitle || ""
                        onClicked: consent.linkActivated("providerUses")
                    }
                }
            }
        }
    }
}
