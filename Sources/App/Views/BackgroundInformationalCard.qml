import QtQuick
import Quandrel.Kit

// The notice panel's card: what happened to the workspace, with Dismiss and Open
// (or only Got it for a journey conflict). Empty while the snapshot does not show
// the notice panel.
BackgroundPresenceCard {
    id: card

    property var presentation: ({})
    readonly property bool shown: presentation.showsInformationalCard === true
    readonly property var notice: shown ? presentation.notice : ({})
    readonly property real contentHeight: shown ? column.implicitHeight + 22 + 16 : 0
    signal act(string action)

    visible: shown
    implicitWidth: 360
    implicitHeight: contentHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: notice.title || ""

    Column {
        id: column
        x: 16
        y: 22
        width: card.width - 32
        spacing: 12

        CardHeader {
            width: column.width
            symbol: card.notice.cardSymbol || ""
            eyebrow: card.notice.cardEyebrow || ""
            title: card.notice.title || ""
            iconTint: TessalyTokens[card.notice.iconTint || "accentDeep"]
            iconFill: TessalyTokens[card.notice.iconFill || "accentSoft"]
            eyebrowTint: TessalyTokens.muted
            tileSize: 32
            titleSize: 16
            eyebrowSize: 11.5
            showsWordmark: true
        }
        CardBody {
            objectName: "background.notice.body"
            width: column.width
            text: card.notice.detail || ""
        }
        Item {
            width: column.width
            height: actions.implicitHeight + 4
            Row {
                id: actions
                y: 4
                anchors.right: parent.right
                spacing: 8
                Repeater {
                    model: card.notice.cardButtons || []
                    delegate: BackgroundButton {
                        required property var modelData
                        spec: modelData
                        onAct: action => card.act(action)
                    }
                }
            }
        }
    }

    // Return presses the default button while no other control holds the keyboard (a
    // focused button takes Return itself), Escape the cancel one.
    function buttonFor(key) {
        return (notice.cardButtons || []).find(button => button.key === key) || null
    }
    function pressKey(name) {
        const byDefault = buttonFor("default")
        const byCancel = buttonFor("cancel")
        const answer = TessalyKit.keyAnswer(name, trap.focusKind(null), shown && byDefault !== null,
                                            shown && byCancel !== null)
        const button = answer === "default" ? byDefault : answer === "cancel" ? byCancel : null
        if (button === null)
            return false
        card.act(button.action)
        return true
    }
    function focusFirst() {
        return shown && !trap.holdsFocus() && trap.enter(null)
    }
    Keys.onReturnPressed: event => { event.accepted = pressKey("return") }
    Keys.onEnterPressed: event => { event.accepted = pressKey("return") }
    Keys.onEscapePressed: event => { event.accepted = pressKey("escape") }
    TessalyFocusTrap {
        id: trap
        active: card.shown
    }
}
