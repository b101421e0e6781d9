import QtQuick
import Quandrel.Kit

// The tutorial's page area: the page the flow is on, built anew on every page
// change (its wire starts from the left again), and the primary button, which the
// Return key activates.
Item {
    id: tutorial

    property var values: ({})
    property var diagrams: ({})
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property int pageIndex: values.index !== undefined ? values.index : 0
    signal nextRequested()
    signal finishRequested()

    function activate() {
        if (tutorial.values.buttonFinishes)
            tutorial.finishRequested()
        else
            tutorial.nextRequested()
    }

    // The page opens with the keyboard on its primary button (Next, or the last page's).
    function takeFocus() {
        primary.forceActiveFocus(Qt.OtherFocusReason)
    }

    onPageIndexChanged: {
        pageLoader.active = false
        pageLoader.active = true
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: tutorial.visible && tutorial.enabled
        onActivated: tutorial.activate()
    }

    Loader {
        id: pageLoader
        objectName: "firstRun.tutorial.page"
        width: tutorial.width
        height: tutorial.height - navigation.height - 20
        sourceComponent: pageComponent
    }

    Component {
        id: pageComponent
        FirstRunPage {
            objectName: "firstRun.tutorial.page" + tutorial.pageIndex
            width: tutorial.width
            title: tutorial.values.title || ""

            FirstRunPanel {
                width: parent.width
                spacing: 14
                Repeater {
                    model: tutorial.values.points || []
                    delegate: FirstRunPoint {
                        required property var modelData
                        width: parent.width
                        symbol: modelData.symbol
                        title: modelData.title
                        detail: modelData.detail
                    }
                }
            }
            FirstRunNote {
                objectName: "firstRun.tutorial.note"
                visible: tutorial.values.note !== undefined && tutorial.values.note !== null
                width: parent.width
                text: visible ? tutorial.values.note : ""
            }
            FirstRunNote {
                objectName: "firstRun.tutorial.replayHint"
                visible: tutorial.values.replayHint !== undefined && tutorial.values.replayHint !== null
                width: parent.width
                text: visible ? tutorial.values.replayHint : ""
            }

            art: [
                Loader {
                    width: parent.width
                    sourceComponent: tutorial.values.diagram === "pairing" ? pairing : steps
                }
            ]
        }
    }
    Component {
        id: pairing
        FirstRunPairingDiagram {
            width: parent ? parent.width : 0
            values: tutorial.diagrams
            reduceMotion: tutorial.reduceMotion
        }
    }
    Component {
        id: steps
        FirstRunStepDiagram {
            width: parent ? parent.width : 0
            tag: tutorial.diagrams.tag || ""
            nodes: tutorial.values.diagram === "viewing" ? (tutorial.diagrams.viewingNodes || [])
                                                          : (tutorial.diagrams.transferNodes || [])
        }
    }

    Row {
        id: navigation
        y: tutorial.height - height - 20
        width: tutorial.width
        TessalyButton {
            id: primary
            objectName: tutorial.values.buttonIdentifier || ""
            role: "heroAction"
            minimumHeight: 44
            fillsWidth: true
            weight: Font.Bold
            width: 200
            text: tutorial.values.buttonTitle || ""
            onClicked: tutorial.activate()
        }
    }
}
