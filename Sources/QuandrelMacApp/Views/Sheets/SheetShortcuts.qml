import QtQuick

// Return and Escape for a sheet's buttons, active only while the sheet is the top
// layer. `buttons` are button maps; the first with the shortcut answers.
Item {
    id: keys

    property var buttons: []
    property bool active: true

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
    readonly property string escapeAction: actionFor("escape")

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.active && keys.returnAction !== ""
        onActivated: keys.activated(keys.returnAction)
    }
    Shortcut {
        sequence: "Escape"
        enabled: keys.active && keys.escapeAction !== ""
        onActivated: keys.activated(keys.escapeAction)
    }
}
