import QtQuick
import QtQuick.Window
import Quandrel.Kit
import Quandrel.Views

// The home's focused sheet over its content: a scrim that takes every click, and
// the sheet in the focused message frame's card hanging from the top. `view` is
// the home's bridge (focusedSheet, pressSheet).
Item {
    id: layer

    property var view: null
    // The camera decision's purpose picker, drawn from the bridge's `cameraPurpose`;
    // a tap goes to the model, which decides whether it counts. (Inside the picker
    // `layer` names the item's own layer, hence `pickerSource`.)
    property Component purposePicker: Component {
        CameraPurposePicker {
            presentation: pickerSource.view && pickerSource.view.cameraPurpose ? pickerSource.view.cameraPurpose
                                                                               : ({ shown: false, options: [] })
            onChosen: direct => {
                if (pickerSource.view)
                    pickerSource.view.chooseCameraPurpose(direct);
            }
        }
    }
    QtObject {
        id: pickerSource
        readonly property var view: layer.view
    }
    property color scrimColor: TessalyTokens.modalScrim
    // Drawn under another layer: its Return and Escape stay off.
    property bool covered: false
    // The layer's automation identifier, when its row has one.
    property string identifier: ""
    // A sheet comes in from the top edge with a fade over `duration` seconds (ease-out)
    // and leaves with a fade; with Reduce Motion it only fades, over `fadeDuration`.
    property bool reduceMotion: TessalyTokens.reduceMotion
    property real duration: 0.18
    property real fadeDuration: 0.18
    readonly property var sheet: view && view.focusedSheet ? view.focusedSheet : ({ kind: "none" })
    readonly property bool shown: !!sheet && !!sheet.kind && sheet.kind !== "none"
    // The sheet drawn: the current one, or the last one while it fades out.
    property var drawnSheet: ({ kind: "none" })
    readonly property alias entrance: entrance
    readonly property real shift: move.y

    function follow() {
        // From the sheet itself: `shown` may not have followed it yet.
        if (!sheet || !sheet.kind || sheet.kind === "none") {
            if (drawnSheet.kind !== "none")
                leave.restart();
            return;
        }
        const fresh = drawnSheet.kind !== sheet.kind || opacity < 1 && !entrance.running;
        // The same sheet asking something else (B's wait for A turning into "Do the numbers
        // match?"): its new answers are a new question, so the focus goes to its primary.
        const asksAnew = !fresh && answersOf(drawnSheet) !== answersOf(sheet);
        drawnSheet = sheet;
        if (fresh)
            enter();
        else if (asksAnew)
            Qt.callLater(layer.focusAnswers);
    }
    // The actions a sheet's buttons answer, in order: what the question is for the keyboard.
    function answersOf(s) {
        if (!s || !s.kind || s.kind === "none")
            return "";
        const list = s.kind === "workspaceRequest"
                   ? [s.request && s.request.primary ? s.request.primary : null,
                      s.request ? s.request.secondary : null]
                   : (s.buttons || []);
        return s.kind + ":" + list.map(b => b && b.action ? b.action : "").join("|");
    }
    function focusAnswers() {
        if (trap.active && layer.visible)
            trap.enter(content.defaultButton());
    }
    function enter() {
        Qt.callLater(layer.takeFocus);
        leave.stop();
        opacity = 0;
        move.y = reduceMotion ? 0 : -height;
        entrance.restart();
    }

    // Modal for the keyboard: the focus moves in as a sheet opens (onto its primary
    // button, with the ring), Tab stays inside, and it goes back where it was after.
    property Item focusBefore: null
    function takeFocus() {
        // Its controls take the focus once the layer is drawn; one that holds it keeps it.
        if (!trap.active || !layer.visible || trap.holdsFocus())
            return;
        if (!trap.holdsFocus() && Window.activeFocusItem && !focusBefore)
            focusBefore = Window.activeFocusItem;
        trap.enter(content.defaultButton());
    }
    TessalyFocusTrap {
        id: trap
        scope: frame
        active: layer.shown && !layer.covered && layer.enabled
        onActiveChanged: {
            if (active) {
                Qt.callLater(layer.takeFocus);
            } else if (!layer.shown) {
                // A leaving sheet answers no key: the focus leaves its buttons at once.
                const before = layer.focusBefore;
                layer.focusBefore = null;
                // Its buttons may already have let the focus go as the sheet stopped taking input.
                const lost = TessalyKit.focusKind(Window.activeFocusItem, null, null) === "none";
                if (trap.holdsFocus() || lost) {
                    if (before && before.visible && before.enabled)
                        before.forceActiveFocus(Qt.OtherFocusReason);
                    else
                        layer.forceActiveFocus(Qt.OtherFocusReason);
                }
            }
        }
    }

    visible: opacity > 0
    onVisibleChanged: if (visible)
        Qt.callLater(layer.takeFocus)
    opacity: 0
    onSheetChanged: follow()
    Component.onCompleted: {
        if (shown) {
            drawnSheet = sheet;
            enter();
        }
    }

    ParallelAnimation {
        id: entrance
        NumberAnimation {
            target: layer
            property: "opacity"
            to: 1
            duration: (layer.reduceMotion ? layer.fadeDuration : layer.duration) * 1000
            easing.type: layer.reduceMotion ? Easing.Linear : Easing.OutCubic
        }
        NumberAnimation {
            target: move
            property: "y"
            to: 0
            duration: layer.duration * 1000
            easing.type: Easing.OutCubic
        }
    }
    NumberAnimation {
        id: leave
        target: layer
        property: "opacity"
        to: 0
        duration: (layer.reduceMotion ? layer.fadeDuration : layer.duration) * 1000
        easing.type: layer.reduceMotion ? Easing.Linear : Easing.OutCubic
        onStopped: if (!layer.shown && layer.opacity === 0)
            layer.drawnSheet = { kind: "none" }
    }

    Rectangle {
        anchors.fill: parent
        color: layer.scrimColor
        // It takes clicks while the sheet is there, not while it fades out: how long a
        // fade lasts depends on how often the window is drawn, and a faded sheet that
        // still took clicks would leave the page dead under nothing to see.
        MouseArea {
            objectName: "home.focusedSheet.scrimArea"
            anchors.fill: parent
            enabled: layer.shown
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }
    HomeFocusedMessageFrame {
        id: frame
        objectName: layer.identifier || "home.focusedSheet.frame"
        anchors.fill: parent
        cardWidth: Math.min(layer.drawnSheet.width || 580, layer.width - 2 * sideInset)
        transform: Translate { id: move }
        FocusedSheet {
            id: content
            width: parent.width
            sheet: layer.drawnSheet
            active: layer.shown && !layer.covered
            purposePicker: layer.purposePicker
            onActivated: action => {
                if (layer.view)
                    layer.view.pressSheet(action);
            }
        }
    }
}
