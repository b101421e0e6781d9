import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quandrel.Kit

// The nearby computers: the heading, the task card while a task was started, the
// list (or its empty card) and Back with the search. `page` is the home's value;
// names arrive in their display form and are drawn as plain text. The column is at
// most 760 wide and centred, 32 clear of either side.
Flickable {
    id: flick

    property var page: ({})
    signal back()
    signal searchAgain()
    signal connectTo(string id)

    objectName: "home.browse"
    contentWidth: width
    contentHeight: column.implicitHeight + 56
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
        // Only a bar that can scroll is there for a screen reader.
        Accessible.ignored: size >= 1
    }

    Component.onCompleted: Qt.callLater(flick.takeFocus)
    // The page opens with the keyboard on Back, the way home for one who came by a key;
    // a sheet or layer already holding the keys keeps them.
    function takeFocus() {
        // A sheet, a layer or a control of the page itself already holding the keys keeps them.
        for (let item = flick.Window.activeFocusItem; item; item = item.parent) {
            if (item === flick || item.objectName === "home.focusedSheet" || item.objectName.indexOf("home.layer.") === 0)
                return;
        }
        if (flick.visible)
            backButton.forceActiveFocus(Qt.OtherFocusReason);
    }
    // Escape, Alt+Left and Backspace go back from anywhere on the page.
    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier;
        if (event.key === Qt.Key_Back || plain && (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace)
                || event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier) {
            event.accepted = true;
            flick.back();
        }
    }
    // A control the keyboard reaches above or below the visible part scrolls into view.
    Connections {
        target: flick.Window.window
        function onActiveFocusItemChanged() {
            const item = flick.Window.activeFocusItem;
            let inside = item;
            while (inside && inside !== flick.contentItem)
                inside = inside.parent;
            if (!inside)
                return;
            const top = item.mapToItem(flick.contentItem, 0, 0).y - 12;
            const bottom = top + item.height + 24;
            if (top < flick.contentY)
                flick.contentY = Math.max(0, top);
            else if (bottom > flick.contentY + flick.height)
                flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height);
        }
    }

    Column {
        id: column
        objectName: flick.page.accessibilityIdentifier || "workspace.browse"
        width: Math.min(flick.page.columnMaximumWidth || 760, flick.width - 64)
        x: 32 + (flick.width - 64 - width) / 2
        y: 28
        spacing: 24

        HomeCommercialHeading {
            objectName: "workspace.browse.heading"
            width: column.width
            value: flick.page.heading || ({})
        }

        HomeIntentCard {
            visible: !!flick.page.intentCard
            width: column.width
            height: visible ? implicitHeight : 0
            value: flick.page.intentCard || ({})
            onChooseComputer: flick.searchAgain()
        }

        // No computer yet: the empty card.
        Rectangle {
            objectName: "workspace.browse.empty"
            visible: (flick.page.rows || []).length === 0
            width: column.width
            height: emptyColumn.implicitHeight + 68
            radius: 16
            color: TessalyTokens.surface
            border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.65)
            border.width: 1
            Column {
                id: emptyColumn
                y: 34
                width: parent.width
                spacing: 13
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: flick.page.emptySymbol || "laptopcomputer.and.arrow.down"
                    size: 31
                    weight: Font.Light
                    color: TessalyTokens.muted
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: flick.page.emptyTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    width: parent.width - 48
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: flick.page.emptyDetail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
        }

        // The list: rows separated by dividers, nothing after the last.
        Rectangle {
            id: list
            objectName: "workspace.browse.list"
            visible: (flick.page.rows || []).length > 0
            width: column.width
            height: rows.implicitHeight
            radius: 16
            color: TessalyTokens.surface
            clip: true
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: flick.page.rows || []
                    Column {
                        id: rowColumn
                        required property var modelData
                        required property int index
                        width: rows.width
                        // A button for the keyboard too: Tab reaches it, Space and Return connect.
                        T.AbstractButton {
                            id: row
                            objectName: rowColumn.modelData.accessibilityIdentifier || "workspace.connect"
                            width: parent.width
                            height: label.implicitHeight + 24
                            enabled: !!rowColumn.modelData.enabled
                            opacity: enabled ? 1 : 0.45
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: rowColumn.modelData.accessibilityLabel || rowColumn.modelData.displayName
                            // The drawn "Connect" too, after the detail.
                            Accessible.description: [rowColumn.modelData.detail || "", rowColumn.modelData.connectTitle || ""]
                                .filter(text => text.length > 0).join(" ")
                            Accessible.onPressAction: flick.connectTo(rowColumn.modelData.id)
                            onClicked: flick.connectTo(rowColumn.modelData.id)
                            Keys.onReturnPressed: flick.connectTo(rowColumn.modelData.id)
                            Keys.onEnterPressed: flick.connectTo(rowColumn.modelData.id)
                            // Inside the row: the list clips what lies past its edges.
                            Rectangle {
                                objectName: "kit.focusMark"
                                anchors.fill: parent
                                anchors.margins: 2
                                z: 100
                                radius: 8
                                color: "transparent"
                                border.width: 2
                                border.color: TessalyTokens.focus
                                visible: row.visualFocus
                            }

                            Rectangle {
                                anchors.fill: parent
                                color: hover.containsMouse && row.enabled ? TessalyTokens.soft : "transparent"
                            }
                            Row {
                                id: label
                                x: 14
                                y: 12
                                width: parent.width - 28
                                spacing: 11
                                HomeComputerIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    value: rowColumn.modelData.icon
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: label.width - 32 - 22 - connect.width
                                    spacing: 3
                                    Text {
                                        objectName: "workspace.connect.name"
                                        width: parent.width
                                        text: rowColumn.modelData.displayName
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.family: TessalyKit.fontFamily
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: TessalyTokens.ink
                                    }
                                    Text {
                                        width: parent.width
                                        text: rowColumn.modelData.detail
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: TessalyKit.fontFamily
                                        font.pixelSize: 12
                                        color: TessalyTokens.muted
                                    }
                                    Text {
                                        objectName: "workspace.connect.unsupported"
                                        visible: !!rowColumn.modelData.unsupportedNote
                                        width: parent.width
                                        text: rowColumn.modelData.unsupportedNote || ""
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: TessalyKit.fontFamily
                                        font.pixelSize: 11
                                        color: "#c2540a"
                                    }
                                }
                                Rectangle {
                                    id: connect
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: connectText.implicitWidth + 26
                                    height: connectText.implicitHeight + 14
                                    radius: height / 2
                                    color: CommercialStyle.accent
                                    Text {
                                        id: connectText
                                        anchors.centerIn: parent
                                        text: rowColumn.modelData.connectTitle
                                        textFormat: Text.PlainText
                                        font.family: TessalyKit.fontFamily
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: "white"
                                    }
                                }
                            }
                            // The whole row, empty space included, takes the click.
                            MouseArea {
                                id: hover
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                onClicked: flick.connectTo(rowColumn.modelData.id)
                            }
                        }
                        Rectangle {
                            objectName: "workspace.browse.divider"
                            visible: !!rowColumn.modelData.showsDivider
                            width: parent.width
                            height: 1
                            color: TessalyTokens.line
                        }
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: "transparent"
                border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
                border.width: 1
            }
        }

        Row {
            spacing: 10
            TessalyButton {
                id: backButton
                objectName: "workspace.browse.back"
                role: "secondary"
                minimumHeight: 28
                text: flick.page.backTitle || ""
                onClicked: flick.back()
            }
            TessalyButton {
                objectName: flick.page.searchIdentifier || "workspace.searchAgain"
                role: "secondary"
                minimumHeight: 28
                text: flick.page.searchTitle || ""
                enabled: !!flick.page.searchEnabled
                onClicked: flick.searchAgain()
            }
        }
    }
}
