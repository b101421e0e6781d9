import QtQuick
import Quandrel.Kit

// The tray popover's content: a header with the state, the pending approval or the
// notice or the state in words, and Open / Settings / Quit.
Rectangle {
    id: popover

    property var presentation: ({})
    readonly property var state: presentation.state || ({})
    readonly property var approval: presentation.approval || ({})
    readonly property var notice: presentation.notice || ({})
    readonly property color tint: TessalyTokens[state.tint || "accent"]
    signal act(string action)
    // A row of the camera purpose picker.
    signal choosePurpose(bool direct)

    // Header, the shown middle with its margins, the footer and both dividers: a long
    // file list or a wrapped label can need more than the state's own height.
    readonly property real fittingHeight: {
        const shown = presentation.middle === "approval" ? approvalColumn
                    : presentation.middle === "informational" ? noticeColumn : stateColumn
        return Math.ceil(header.height + 1 + 14 + shown.height + 14 + 1 + footer.height)
    }

    implicitWidth: 420
    implicitHeight: Math.max(presentation.preferredHeight || 168, fittingHeight)
    color: TessalyTokens.canvas

    // Allow is the default action, as on the card: Return answers it while an approval
    // shows and no other control has the focus (a focused button takes Return itself).
    function answerReturn() {
        const hasDefault = presentation.middle === "approval" && !!approval.allow
        if (TessalyKit.keyAnswer("return", trap.focusKind(allowButton), hasDefault, false) !== "default")
            return false
        act(approval.allow.action)
        return true
    }
    Keys.onReturnPressed: event => { event.accepted = answerReturn() }
    Keys.onEnterPressed: event => { event.accepted = answerReturn() }

    // The first answer (or the first control), with the ring, as the popover opens;
    // Tab walks the answers, then Open and Settings, and Quit last; Backtab does not go
    // round from the first answer, so Quit is never one stray press away from it.
    readonly property Item firstControl: presentation.middle === "approval" ? allowButton
                                       : presentation.middle === "informational" ? noticeActions.primary
                                       : openButton
    function focusFirst() {
        return trap.enter(firstControl)
    }
    TessalyFocusTrap {
        id: trap
        active: true
        backtabWraps: false
    }

    Column {
        width: parent.width

        Row {
            id: header
            x: 14
            width: parent.width - 28
            height: 34 + 28
            spacing: 11
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 34
                radius: 9
                color: Qt.rgba(popover.tint.r, popover.tint.g, popover.tint.b, 0.12)
                Symbol {
                    anchors.centerIn: parent
                    name: popover.state.symbol || ""
                    size: 15
                    weight: Font.DemiBold
                    color: popover.tint
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 34 - 8 - 2 * header.spacing
                spacing: 2
                Text {
                    text: TessalyKit.appName
                    textFormat: Text.PlainText
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    objectName: "background.popover.stateCaption"
                    width: parent.width
                    text: popover.state.caption || ""
                    textFormat: Text.PlainText
                    color: TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: popover.tint
                Accessible.ignored: true
            }
        }
        Rectangle { width: parent.width; height: 1; color: TessalyTokens.line }

        Item {
            id: middle
            width: parent.width
            height: popover.height - header.height - 2 - 40
            clip: true

            // The pending approval.
            Column {
                id: approvalColumn
                visible: popover.presentation.middle === "approval"
                x: 14
                y: 14
                width: middle.width - 28
                spacing: 10
                // The camera's explanation and purpose picker scroll within their cap.
                CastingApprovalBody {
                    objectName: "background.popover.approvalBody"
                    width: parent.width
                    maxHeight: popover.approval.popoverBodyMaximumHeight > 0
                               ? popover.approval.popoverBodyMaximumHeight : 100000
                    contentData: [ Column {
                        width: parent ? parent.width : 0
                        spacing: 10
                        Row {
                            spacing: 5
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: popover.approval.symbol || ""
                                size: 12
                                weight: Font.DemiBold
                                color: TessalyTokens.accent
                            }
                            Text {
                                objectName: "background.popover.eyebrow"
                                // One line beside the symbol: a long name is cut at the edge.
                                width: Math.min(implicitWidth, parent.parent.width - 17)
                                elide: Text.ElideRight
                                text: popover.approval.eyebrow || ""
                                textFormat: Text.PlainText
                                color: TessalyTokens.accent
                                font.family: TessalyKit.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text.length === 0
                            }
                        }
                        Text {
                            width: parent.width
                            text: popover.approval.title || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: TessalyTokens.ink
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                        CardFacts {
                            visible: (popover.approval.facts || []).length > 0
                            width: parent.width
                            facts: popover.approval.facts || []
                        }
                        CardBody {
                            width: parent.width
                            text: popover.approval.detail || ""
                        }
                        CardPairingCode {
                            visible: popover.approval.hasCode || false
                            width: parent.width
                            challenge: popover.approval.challenge || ""
                            boxHeight: 40
                        }
                        CameraPurposePicker {
                            width: parent.width
                            presentation: popover.presentation.cameraPurpose || ({ shown: false, options: [] })
                            onChosen: direct => popover.choosePurpose(direct)
                        }
                    } ]
                }
                CardDecisionRow {
                    id: decisions
                    width: parent.width
                    primary: BackgroundButton {
                        id: allowButton
                        spec: popover.approval.allow || ({})
                        width: (decisions.width - 10) / 2
                        onAct: action => popover.act(action)
                    }
                    secondary: BackgroundButton {
                        spec: popover.approval.deny || ({})
                        width: (decisions.width - 10) / 2
                        onAct: action => popover.act(action)
                    }
                }
            }

            // The notice.
            Column {
                id: noticeColumn
                visible: popover.presentation.middle === "informational"
                x: 14
                y: 14
                width: middle.width - 28
                spacing: 9
                Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: popover.notice.popoverSymbol || ""
                        size: 14
                        color: TessalyTokens.ink
                    }
                    Text {
                        width: middle.width - 28 - 20
                        text: popover.notice.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                }
                CardBody {
                    width: parent.width
                    text: popover.notice.detail || ""
                }
                NoticeActions {
                    id: noticeActions
                    objectName: "background.popover.noticeActions"
                    width: parent.width
                    buttons: popover.notice.popoverButtons || []
                    onAct: action => popover.act(action)
                }
            }

            // The state in words.
            Column {
                id: stateColumn
                visible: popover.presentation.middle === "state"
                x: 14
                y: 14
                width: middle.width - 28
                spacing: 6
                Text {
                    text: popover.state.title || ""
                    textFormat: Text.PlainText
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    width: parent.width
                    text: popover.state.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    objectName: "background.popover.filesLocation"
                    visible: text !== ""
                    width: parent.width
                    text: popover.state.filesLocation || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: TessalyTokens.line }

        // Footer.
        Item {
            id: footer
            width: parent.width
            height: 40
            FooterButton {
                id: openButton
                objectName: "background.popover.open"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                symbol: "macwindow"
                label: popover.presentation.texts ? popover.presentation.texts.open : ""
                accessibleName: label
                onClicked: popover.act("open")
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                FooterButton {
                    objectName: "background.popover.settings"
                    symbol: "gearshape"
                    accessibleName: popover.presentation.texts ? popover.presentation.texts.settings : ""
                    onClicked: popover.act("settings")
                }
                FooterButton {
                    objectName: "background.popover.quit"
                    symbol: "power"
                    accessibleName: popover.presentation.texts ? popover.presentation.texts.quit : ""
                    onClicked: popover.act("quit")
                }
            }
        }
    }
}
