import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quandrel.Kit

// The main window: one per process, never closed (the shell hides it). It
// binds the main window bridge to the content, the menu and the alert.
ApplicationWindow {
    id: window

    required property var bridge

    objectName: "main"
    title: "Zorvalis"
    width: 900
    height: 620
    // The home's minimum content size, as size hints.
    minimumWidth: 900
    minimumHeight: 540
    visible: false
    // The main window always draws in the light appearance.
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.canvas
    palette.highlight: CommercialStyle.accent

    menuBar: MenuBar {
        id: menuBar
        // Full screen gives the whole window to the content, as the title band does.
        visible: window.visibility !== Window.FullScreen
        Menu {
            id: appMenu
            // Alt and the name's first letter open it, as F10 does.
            title: "&" + window.bridge.texts.appName
            // Each item shows its keys at the end of its line, as the desktop's menus do.
            delegate: MenuItem {
                id: menuItem
                readonly property string keys: menuItem.action && menuItem.action.keys ? menuItem.action.keys : ""
                // Why a disabled item is off, drawn under its name.
                readonly property string reason: !menuItem.enabled && menuItem.action && menuItem.action.reason
                                                 ? menuItem.action.reason : ""
                // Its keys (or its reason) are read with it, as they are drawn with it.
                Accessible.description: reason.length > 0 ? reason : keys
                readonly property color ink: menuItem.highlighted ? menuItem.palette.highlightedText
                                                                  : menuItem.palette.text
                contentItem: Item {
                    // A reason wraps within the menu's width.
                    implicitWidth: itemLabel.implicitWidth + (menuItem.keys.length > 0 ? itemKeys.implicitWidth + 32 : 0)
                    implicitHeight: Math.max(itemLabel.implicitHeight, itemKeys.implicitHeight)
                                    + (itemReason.visible ? itemReason.implicitHeight + 2 : 0)
                    opacity: menuItem.enabled ? 1 : 0.5
                    Text {
                        id: itemLabel
                        anchors.left: parent.left
                        anchors.top: parent.top
                        text: menuItem.text
                        textFormat: Text.PlainText
                        font: menuItem.font
                        color: menuItem.ink
                    }
                    Text {
                        id: itemKeys
                        objectName: "menu.keys"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        visible: menuItem.keys.length > 0
                        text: menuItem.keys
                        textFormat: Text.PlainText
                        font: menuItem.font
                        color: menuItem.ink
                        opacity: 0.7
                    }
                    Text {
                        id: itemReason
                        objectName: "menu.reason"
                        anchors.left: parent.left
                        anchors.top: itemLabel.bottom
                        anchors.topMargin: 2
                        width: parent.width
                        visible: menuItem.reason.length > 0
                        text: menuItem.reason
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: menuItem.font.family
                        font.pixelSize: TessalyTokens.fontSize.caption
                        color: menuItem.ink
                    }
                }
            }
            Action {
                id: settingsAction
                readonly property string keys: "Ctrl+,"
                objectName: "menu.settings"
                text: window.bridge.texts.commonSettings + "\u2026"
                enabled: window.bridge.settingsEnabled
                onTriggered: window.bridge.openSettings()
            }
            Action {
                readonly property string keys: ""
                // Off where the build has no update service, with Settings' reason under it.
                readonly property string reason: window.bridge.updatesUnavailableReason
                objectName: "menu.checkForUpdates"
                text: window.bridge.texts.settingsCheckUpdates
                enabled: reason.length === 0
                onTriggered: window.bridge.checkForUpdates()
            }
            MenuSeparator {}
            Action {
                id: quitAction
                readonly property string keys: "Ctrl+Q"
                objectName: "menu.quit"
                text: window.bridge.texts.commonQuit
                onTriggered: window.bridge.quit()
            }
        }
    }

    // The menu's keys: Settings (Ctrl+,), Quit (Ctrl+Q), and Ctrl+W, which hides the window.
    Shortcut {
        sequence: settingsAction.keys
        enabled: window.bridge.settingsEnabled
        onActivated: window.bridge.openSettings()
    }
    Shortcut {
        sequence: quitAction.keys
        // From the settings window too.
        context: Qt.ApplicationShortcut
        onActivated: window.bridge.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.bridge.closeMainWindow()
    }
    // F10 opens the window's menu from the keyboard, as the desktop's menu bars do.
    Shortcut {
        sequence: "F10"
        enabled: menuBar.visible && !appMenu.visible
        onActivated: {
            const item = menuBar.itemAt(0);
            appMenu.popup(item, 0, item ? item.height : 0);
            appMenu.forceActiveFocus(Qt.ShortcutFocusReason);
        }
    }

    MainContentView {
        anchors.fill: parent
        page: window.bridge.page
        terminationPending: window.bridge.terminationPending
        home: window.bridge.home
        homeView: window.bridge.homeView
        firstRunView: window.bridge.firstRunView
        texts: window.bridge.texts
    }

    IdentityErrorAlert {
        anchors.fill: parent
        shown: window.bridge.hasIdentityError
        title: window.bridge.texts.appErrorTitle || ""
        message: window.bridge.identityErrorMessage
        quitTitle: window.bridge.texts.commonQuit || ""
        onQuitRequested: window.bridge.quit()
    }
}
