import QtQuick
import Quandrel.Kit

// The main window's content: the first-run flow while it may cover the window,
// otherwise the home. Disabled while the application is quitting.
Item {
    id: root

    property string page: "home"
    property bool terminationPending: false
    property var home: ({})
    property var homeView: null
    property var firstRunView: null
    property var texts: ({})

    objectName: "main.content"
    enabled: !terminationPending

    Loader {
        id: pageLoader
        objectName: "main.content.page"
        anchors.fill: parent
        sourceComponent: root.page === "firstRun" ? firstRunPage : homePage
    }

    Component {
        id: homePage
        HomeView {
            home: root.home
            view: root.homeView
            texts: root.texts
        }
    }

    Component {
        id: firstRunPage
        FirstRunFlowView {
            flow: root.firstRunView
        }
    }
}
