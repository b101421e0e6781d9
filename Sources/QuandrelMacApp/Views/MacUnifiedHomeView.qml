import QtQuick
import QtQuick.Layouts
import Quandrel.Kit

// The main window's home on the studio backdrop: the start page with the task
// cards, the page waiting for a phone or tablet, and this computer with the
// computers found nearby. `view` is the home's view state (its bridge); it sends
// a card's identifier back. Model texts are plain text.
Rectangle {
    id: root

    property var home: ({})
    property var texts: ({})
    property var view: null
    readonly property string idleSurface: view ? view.idleSurface : "home"
    readonly property var idleHome: view ? view.idleHome : ({})
    readonly property var waiting: view ? view.waiting : ({})
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property bool entranceHidden: !!idleHome.entranceHidden && !reduceMotion

    function activate(identifier) {
        if (view)
            view.activate(identifier);
    }
    function back() {
        if (view)
            view.returnToIdleHome();
    }

    objectName: "home"
    color: TessalyTokens.canvas

    MacStudioBackdrop {
        objectName: "home.backdrop"
        anchors.fill: parent
    }
    MacTitlebarChrome {
        id: titleBand
        width: parent.width
        Rectangle {
            objectName: "home.statusPill"
            width: pill.implicitWidth + 24
            height: 28
            radius: 14
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            Accessible.role: Accessible.StaticText
            Accessible.name: root.home.statusTitle || ""
            Row {
                id: pill
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                MacStatusPillDot {
                    anchors.verticalCenter: parent.verticalCenter
                    color: TessalyTokens.accent
                }
                Text {
                    text: root.home.statusTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    Accessible.ignored: true
                }
            }
        }
    }

    // Each surface slides up from the bottom while the old one fades; a plain
    // fade with Reduce Motion.
    Loader {
        id: surface
        objectName: "home.surface"
        anchors.fill: parent
        anchors.topMargin: titleBand.height
        sourceComponent: root.idleSurface === "waitingForMobile" ? waitingPage : root.idleSurface === "browse" ? browsePage : startPage
        onLoaded: {
            if (root.reduceMotion)
                return;
            item.opacity = 0;
            item.y = 24;
            enter.restart();
        }
        ParallelAnimation {
            id: enter
            NumberAnimation {
                target: surface.item
                property: "opacity"
                to: 1
                duration: 180
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: surface.item
                property: "y"
                to: 0
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }

    Component {
        id: startPage
        Flickable {
            id: flick
            objectName: "home.start"
            width: surface.width
            height: surface.height
            contentWidth: width
            contentHeight: page.implicitHeight + 22 + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Component.onCompleted: if (root.view)
                root.view.playHomeEntrance()

            Column {
                id: page
                objectName: "home.start.column"
                y: 22
                width: Math.min(800, flick.width - 72)
                x: (flick.width - width) / 2
                spacing: 10

                MacStudioEntrance {
                    index: 0
                    hidden: root.entranceHidden
                    width: 44
                    height: 7
                    Item {
                        Rectangle {
                            y: 2
                            width: 44
                            height: 5
                            radius: 3
                            color: MacStudioStyle.mint
                        }
                    }
                    Accessible.ignored: true
                }
                MacStudioEntrance {
                    index: 1
                    hidden: root.entranceHidden
                    width: page.width
                    Text {
                        objectName: "home.title"
                        text: root.idleHome.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 44
                        font.bold: true
                        font.letterSpacing: -1.4
                        color: MacStudioStyle.hero
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                MacStudioEntrance {
                    index: 2
                    hidden: root.entranceHidden
                    width: page.width
                    height: summary.implicitHeight + 20
                    Item {
                        Text {
                            id: summary
                            objectName: "home.summary"
                            width: parent.width
                            text: root.idleHome.summary || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 16
                            color: TessalyTokens.muted
                        }
                    }
                }
                Column {
                    objectName: "home.tasks"
                    width: page.width
                    spacing: 14

                    MacStudioEntrance {
                        readonly property var card: root.idleHome.share || ({})
                        index: 3
                        hidden: root.entranceHidden
                        width: parent.width
                        MacStudioTaskCard {
                            symbol: parent.card.symbol || ""
                            title: parent.card.title || ""
                            detail: parent.card.detail || ""
                            actionTitle: parent.card.actionTitle || ""
                            actionIdentifier: parent.card.actionIdentifier
                            enabled: !!parent.card.enabled
                            onClicked: root.activate(parent.card.actionIdentifier)
                        }
                    }
                    MacStudioTaskLayout {
                        objectName: "home.tools"
                        width: parent.width
                        gap: 12
                        Repeater {
                            model: root.idleHome.tools || []
                            MacStudioEntrance {
                                required property var modelData
                                index: modelData.entranceIndex
                                hidden: root.entranceHidden
                                MacStudioTaskCard {
                                    symbol: parent.modelData.symbol
                                    title: parent.modelData.title
                                    detail: parent.modelData.detail
                                    actionTitle: parent.modelData.actionTitle
                                    actionIdentifier: parent.modelData.actionIdentifier
                                    enabled: parent.modelData.enabled
                                    onClicked: root.activate(parent.modelData.actionIdentifier)
                                }
                            }
                        }
                    }
                    HomeTaskRow {
                        readonly property var card: root.idleHome.anotherComputer || ({})
                        visible: !!root.idleHome.anotherComputer
                        width: parent.width
                        symbol: card.symbol || ""
                        tint: card.tint ? MacCommercialStyle[card.tint] : TessalyTokens.accent
                        tintSoft: card.tintSoft ? MacCommercialStyle[card.tintSoft] : TessalyTokens.accentSoft
                        title: card.title || ""
                        detail: card.detail || ""
                        actionTitle: card.actionTitle || ""
                        actionIdentifier: card.actionIdentifier
                        enabled: !!card.enabled
                        onClicked: root.activate(card.actionIdentifier)
                    }
                }
            }
        }
    }

    // The task the user started, waiting for a phone or tablet.
    Component {
        id: waitingPage
        Item {
            objectName: "home.waiting"
            width: surface.width
            height: surface.height
            Column {
                width: Math.min(640, parent.width - 72)
                x: (parent.width - width) / 2
                y: 22
                spacing: 12
                TessalyButton {
                    objectName: "home.mobile-waiting.back"
                    text: root.waiting.backTitle || "Back"
                    onClicked: root.back()
                }
                Text {
                    objectName: "home.waiting.title"
                    width: parent.width
                    text: root.waiting.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 28
                    font.bold: true
                    color: MacStudioStyle.hero
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: root.waiting.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 16
                    color: TessalyTokens.muted
                }
            }
        }
    }
    // This computer and the computers found nearby, with the way back.
    Component {
        id: browsePage
        Item {
            objectName: "home.browse"
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 40
                anchors.topMargin: 24
                spacing: 24

                TessalyButton {
                    objectName: "home.browse.back"
                    visible: root.view !== null
                    text: root.texts.commonBack || "Back"
                    onClicked: root.back()
                }

                RowLayout {
                    spacing: 16
                    MacAppIcon {
                        Layout.preferredWidth: 56
                        Layout.preferredHeight: 56
                    }
                    ColumnLayout {
                        spacing: 4
                        Text {
                            objectName: "home.appName"
                            text: root.texts.appName || "Zorvalis"
                            textFormat: Text.PlainText
                            font.pixelSize: 28
                            font.bold: true
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            text: root.texts.homeTitle || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: TessalyTokens.muted
                        }
                    }
                }

                Rectangle {
                    objectName: "home.localComputer"
                    Layout.fillWidth: true
                    Layout.preferredHeight: localColumn.implicitHeight + 40
                    radius: 12
                    color: TessalyTokens.surface
                    border.color: TessalyTokens.line
                    border.width: 1

                    Rectangle {
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.margins: 1
                        height: 4
                        radius: 2
                        color: MacCommercialStyle.accent
                        Accessible.ignored: true
                    }

                    ColumnLayout {
                        id: localColumn
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 6
                        Text {
                            objectName: "home.statusTitle"
                            Layout.fillWidth: true
                            text: root.home.statusTitle || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: MacCommercialStyle.accent
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "home.localName"
                            Layout.fillWidth: true
                            text: root.home.localName || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 22
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            elide: Text.ElideRight
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "home.availability"
                            Layout.fillWidth: true
                            text: root.home.availability || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: TessalyTokens.muted
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "home.nextScreenConfiguration"
                            Layout.fillWidth: true
                            text: root.home.nextScreenConfiguration || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: root.texts.homeSummary || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: TessalyTokens.muted
                    wrapMode: Text.Wrap
                }

                ListView {
                    objectName: "home.nearby"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    model: root.home.nearby || []
                    delegate: Rectangle {
                        required property var modelData
                        width: ListView.view.width
                        height: 56
                        radius: 10
                        color: TessalyTokens.soft
                        border.color: TessalyTokens.line
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            spacing: 2
                            Text {
                                text: modelData.displayName
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: TessalyTokens.ink
                            }
                            Text {
                                text: modelData.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: TessalyTokens.muted
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- Sheets: the support banner and the focused sheet over the surface ----
    SupportSuggestionBanner {
        objectName: "home.supportBanner"
        y: titleBand.height
        z: 2
        width: root.width
        visible: !!root.view && !!root.view.supportBanner
        banner: root.view && root.view.supportBanner ? root.view.supportBanner : ({})
        onActivated: action => root.view.pressSupport(action)
    }
    FocusedSheetLayer {
        objectName: "home.focusedSheet"
        z: 3
        anchors.fill: parent
        anchors.topMargin: titleBand.height
        view: root.view
    }
}
