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
    palette.highlight: MacCommercialStyle.accent

    menuBar: MenuBar {
        // Full screen gives the whole window to the content, as the title band does.
        visible: window.visibility !== Window.FullScreen
        Menu {
            title: window.bridge.texts.appName
            Action {
                objectName: "menu.settings"
                text: window.bridge.texts.commonSettings + "\u2026"
                enabled: window.bridge.settingsEnabled
                onTriggered: window.bridge.openSettings()
            }
            Action {
                objectName: "menu.checkForUpdates"
                text: window.bridge.texts.settingsCheckUpdates
                onTriggered: window.bridge.checkForUpdates()
            }
            MenuSeparator {}
            Action {
                objectName: "menu.quit"
                text: window.bridge.texts.commonQuit
                onTriggered: window.bridge.quit()
            }
        }
    }

    // The menu's keys: Settings (Ctrl+,), Quit (Ctrl+Q), and Ctrl+W, which hides the window.
    Shortcut {
        sequence: "Ctrl+,"
        enabled: window.bridge.settingsEnabled
        onActivated: window.bridge.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        // From the settings window too.
        context: Qt.ApplicationShortcut
        onActivated: window.bridge.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.bridge.closeMainWindow()
    }

    MacMainContentView {
        anchors.fill: parent
        page: window.bridge.page
        terminationPending: window.bridge.terminationPending
        home: window.bridge.home
        homeView: window.bridge.homeView
        firstRunView: window.bridge.firstRunView
        texts: window.bridge.texts
    }

    MacIdentityErrorAlert {
        anchors.fill: parent
        shown: window.bridge.hasIdentityError
        title: window.bridge.texts.appErrorTitle || ""
        message: window.bridge.identityErrorMessage
        quitTitle: window.bridge.texts.commonQuit || ""
        onQuitRequested: window.bridge.quit()
    }
}
