import QtQuick
import Quandrel.Kit

// The approval panel's card: what the pending request is and Allow / Deny.
// Empty while the snapshot does not show the approval panel.
BackgroundPresenceCard {
    id: card

    // The presentation values of one snapshot (backgroundPresenceValues).
    property var presentation: ({})
    readonly property bool shown: presentation.showsApprovalCard === true
    readonly property var approval: shown ? presentation.approval : ({})
    readonly property real contentHeight: shown ? column.implicitHeight + 22 + 16 : 0
    signal act(string action)
    // A row of the camera purpose picker.
    signal choosePurpose(bool direct)

    visible: shown
    implicitWidth: 360
    implicitHeight: contentHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: approval.title || ""

    Column {
        id: column
        x: 16
        y: 22
        width: card.width - 32
        spacing: 12

        Loader {
            width: column.width
            sourceComponent: card.approval.cardBodyMaximumHeight > 0 ? cappedBody : plainBody
        }
        // 4 points more above the buttons.
        Item {
            width: column.width
            height: decisions.implicitHeight + 4
            CardDecisionRow {
                id: decisions
                y: 4
                width: parent.width
                primary: BackgroundButton {
                    id: allowButton
                    spec: card.approval.allow || ({})
                    width: (decisions.width - 10) / 2
                    onAct: action => card.act(action)
                }
                secondary: BackgroundButton {
                    spec: card.approval.deny || ({})
                    width: (decisions.width - 10) / 2
                    onAct: action => card.act(action)
                }
            }
        }
    }
    Component {
        id: plainBody
        BackgroundApprovalExplanation {
            approval: card.approval
        }
    }
    // Camera and files: the explanation (and the camera's purpose picker) scroll
    // inside a capped body; the buttons stay below it.
    Component {
        id: cappedBody
        CastingApprovalBody {
            objectName: "background.approval.scrollingBody"
            maxHeight: card.approval.cardBodyMaximumHeight
            contentData: [
                Column {
                    width: parent ? parent.width : 0
                    spacing: 12
                    BackgroundApprovalExplanation {
                        width: parent.width
                        approval: card.approval
                    }
                    CameraPurposePicker {
                        width: parent.width
                        presentation: card.presentation.cameraPurpose || ({ shown: false, options: [] })
                        onChosen: direct => card.choosePurpose(direct)
                    }
                }
            ]
        }
    }
    // Return presses Allow while the panel has the keyboard and no other control holds
    // it (a focused button takes Return itself); Tab stays among the card's controls.
    function answerReturn() {
        if (TessalyKit.keyAnswer("return", trap.focusKind(allowButton), shown, false) !== "default")
            return false
        card.act("allow")
        return true
    }
    function focusFirst() {
        return shown && !trap.holdsFocus() && trap.enter(allowButton)
    }
    Keys.onReturnPressed: event => { event.accepted = answerReturn() }
    Keys.onEnterPressed: event => { event.accepted = answerReturn() }
    TessalyFocusTrap {
        id: trap
        active: card.shown
    }
}
