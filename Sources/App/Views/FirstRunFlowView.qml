import QtQuick
import Quandrel.Kit

// The first-run flow over the studio backdrop: the top bar, then the consent page
// while the flow asks for consent and the tutorial otherwise. Everything it shows
// comes from `flow` (its bridge); it keeps no state of its own.
Item {
    id: root

    // values, choose(share), nextTutorialPage(), finish(), skipTutorial(),
    // setShowsDetails(shows), openLink(name)
    property var flow: null
    readonly property var values: flow ? flow.values : ({})
    readonly property string page: values.page || ""
    readonly property real columnWidth: Math.min(936, width) - 56
    // The desktop's setting; the gallery sets it.
    property bool reduceMotion: TessalyTokens.reduceMotion

    objectName: "first-run-flow"
    // Every surface of the flow is a fixed studio colour (the pale backdrop, white
    // panels): its texts take the light appearance's tokens, as the main window does.
    TessalyTokens.appearance: TessalyTokens.Light
    implicitWidth: 720
    implicitHeight: 540
    Accessible.role: Accessible.Pane

    StudioBackdrop {
        anchors.fill: parent
        animate: true
        reduceMotion: root.reduceMotion
    }

    FirstRunTopBar {
        id: topBar
        width: root.width
        values: root.values.topBar || ({})
        onSkipRequested: if (root.flow) root.flow.skipTutorial()
    }

    Loader {
        id: pageLoader
        objectName: "firstRun.page"
        x: (root.width - width) / 2
        y: topBar.height
        width: root.columnWidth
        height: Math.max(0, root.height - topBar.height)
        sourceComponent: root.page === "consent" ? consentPage : root.page === "tutorial" ? tutorialPage : null
        // Each page opens with the keyboard on its first meaningful control: the window
        // and the tour after the consent choice would otherwise start with nothing focused.
        onLoaded: Qt.callLater(root.focusPage)
    }
    function focusPage() {
        const item = pageLoader.item
        if (item && typeof item.takeFocus === "function")
            item.takeFocus()
    }

    Component {
        id: consentPage
        FirstRunConsentView {
            values: root.values.consent || ({})
            onChosen: share => { if (root.flow) root.flow.choose(share) }
            onDetailsToggled: shows => { if (root.flow) root.flow.setShowsDetails(shows) }
            onLinkActivated: name => { if (root.flow) root.flow.openLink(name) }
        }
    }
    Component {
        id: tutorialPage
        FirstRunTutorialView {
            values: root.values.tutorial || ({})
            diagrams: root.values.diagrams || ({})
            reduceMotion: root.reduceMotion
            onNextRequested: if (root.flow) root.flow.nextTutorialPage()
            onFinishRequested: if (root.flow) root.flow.finish()
        }
    }
}
