import QtQuick
import Quandrel.Kit
import Quandrel.Views

// The content of the focused sheet the home's bridge built, by its kind: the
// request sheet, or a focused message with the clipboard preview or the camera
// purpose picker added. It goes inside the root's focused message frame, at the
// card width `sheet.width`. `purposePicker`: the camera picker's component.
Item {
    id: root

    property var sheet: ({ kind: "none" })
    property bool active: true
    property Component purposePicker: null
    readonly property var s: sheet || ({})
    readonly property string kind: s.kind || "none"

    signal activated(string action)

    objectName: "focusedSheet." + kind
    width: parent ? parent.width : 532
    implicitHeight: loader.item ? loader.item.height : 0
    height: implicitHeight

    // The content's default button (primary), if it has one.
    function defaultButton() {
        return loader.item && loader.item.defaultButton ? loader.item.defaultButton() : null;
    }

    Loader {
        id: loader
        width: root.width
        // A leaving or covered sheet answers no key, also on its focused button.
        enabled: root.active
        sourceComponent: root.kind === "none" ? null
                       : root.kind === "workspaceRequest" ? requestSheet : message
    }

    Component {
        id: requestSheet
        WorkspaceRequestSheet {
            width: root.width
            request: root.s.request || ({})
            active: root.active
            onActivated: action => root.activated(action)
        }
    }
    Component {
        id: message
        FocusedMessage {
            width: root.width
            message: root.s
            active: root.active
            // The camera body scrolls above the buttons, which stay in view.
            bodyMaxHeight: root.kind === "cameraDecision" ? 300 : 0
            hasExtra: root.kind === "clipboardDecision" || root.kind === "cameraDecision"
            onActivated: action => root.activated(action)

            ClipboardPreview {
                visible: root.kind === "clipboardDecision"
                width: root.width
                model: root.s.clipboard || ({})
            }
            // The camera purpose picker's place; the root passes the picker's component.
            Loader {
                objectName: "cameraDecision.purposePicker"
                visible: root.kind === "cameraDecision"
                // Not the effective visibility: the sheet is loaded while its layer fades in.
                active: root.kind === "cameraDecision"
                width: root.width
                sourceComponent: root.purposePicker
            }
        }
    }
}
