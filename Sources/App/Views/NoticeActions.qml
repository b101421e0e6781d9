import QtQuick
import Quandrel.Kit

// A notice's buttons (Dismiss and Open, or Got it) in the card's action bar: the
// primary one first and the other beside it, each on a row of its own when their
// labels do not fit side by side, never past the edge.
CardActions {
    id: actions

    // The notice's button values ({ label, role, identifier, action, ... }).
    property var buttons: []
    readonly property var primarySpec: (buttons || []).find(b => b.role === "primary") || null
    readonly property var secondarySpec: (buttons || []).find(b => b.role !== "primary") || null
    signal act(string action)

    primary: BackgroundButton {
        visible: actions.primarySpec !== null
        spec: actions.primarySpec || ({})
        onAct: action => actions.act(action)
    }
    secondary: BackgroundButton {
        visible: actions.secondarySpec !== null
        spec: actions.secondarySpec || ({})
        onAct: action => actions.act(action)
    }
}
