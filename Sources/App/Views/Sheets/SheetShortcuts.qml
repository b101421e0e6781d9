import QtQuick
import QtQuick.Window
import Quandrel.Kit

// Return and Escape for a sheet's buttons, active only while the sheet is the top
// layer. `buttons` are button maps; the first with the Return shortcut is the default,
// which answers Return only while no other control inside `scope` holds the keyboard
// (a focused button takes Return itself). `escapeAction`: what Escape answers.
Item {
    id: keys

    property var buttons: []
    property string escapeAction: ""
    property bool active: true
    property Item scope: null

    signal activated(string action)

    function actionFor(shortcut) {
        const list = buttons || [];
        for (let i = 0; i < list.length; ++i) {
            if (list[i] && list[i].shortcut === shortcut)
                return list[i].action;
        }
        return "";
    }
    readonly property string returnAction: actionFor("return")
    // The bridge says what Escape answers; a row without its word keeps its cancel button.
    readonly property string cancelAction: escapeAction !== "" ? escapeAction : actionFor("escape")

    function answer(key) {
        const focus = TessalyKit.focusKind(Window.activeFocusItem, keys.scope, null);
        const said = TessalyKit.keyAnswer(key, focus, keys.returnAction !== "", keys.cancelAction !== "");
        if (said === "default")
            keys.activated(keys.returnAction);
        else if (said === "cancel")
            keys.activated(keys.cancelAction);
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.active && keys.returnAction !== ""
        onActivated: keys.answer("return")
    }
    Shortcut {
        sequence: "Escape"
        enabled: keys.active && keys.cancelAction !== ""
        onActivated: keys.answer("escape")
    }
}
