import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Quandrel.Kit

// The support report sheet's content: header, error banner, the step's body and
// the footer. It draws the bridge's values and reports the user's actions; every
// text that comes from the model is plain text, never markup.
FocusScope {
    id: root
    // Switches and selections in the accent, as in the main window.
    palette.highlight: CommercialStyle.accent

    // The bridge's values: step, header, banner, footer, describe, review, success.
    property var report: ({})
    // Fixed interface texts: field labels and the like.
    property var texts: ({})

    signal closeRequested()
    signal primaryActivated()
    signal backActivated()
    signal retryActivated()
    signal summaryEdited(string text)
    signal whatHappenedEdited(string text)
    signal portalLinkActivated()
    signal expectedResultEdited(string text)
    signal reproductionStepsEdited(string text)
    signal categoryChosen(int index)
    signal frequencyChosen(int index)
    signal impactChosen(int index)
    signal includeLogsToggled(bool on)
    signal includeSystemSummaryToggled(bool on)
    signal chooseScreenshotsRequested()
    signal captureWindowRequested()
    signal discardUnsentRequested()
    signal removeScreenshotRequested(string path)
    signal previewRequested(string path)
    signal previewClosed()

    readonly property string step: report.step || "describe"
    readonly property var header: report.header || ({})
    readonly property var footer: report.footer || ({})
    readonly property var describe: report.describe || ({})
    readonly property var review: report.review || ({})
    readonly property var success: report.success || ({})

    objectName: "supportReport"
    focus: true
    Keys.onEscapePressed: {
        if ((root.describe.preview || "").length > 0)
            root.previewClosed()
        else
            root.closeRequested()
    }
    // The step's text scrolls by keyboard too (the review's privacy confirmation lies below
    // its last control): Page Up and Down anywhere, the arrows where no field takes them.
    Keys.onPressed: event => {
        const flick = scroller.contentItem
        const page = Math.max(40, flick.height - 40)
        const end = Math.max(0, flick.contentHeight - flick.height)
        let to = -1
        if (event.key === Qt.Key_PageDown)
            to = flick.contentY + page
        else if (event.key === Qt.Key_PageUp)
            to = flick.contentY - page
        else if (event.key === Qt.Key_Down)
            to = flick.contentY + 40
        else if (event.key === Qt.Key_Up)
            to = flick.contentY - 40
        if (to < 0 && event.key !== Qt.Key_PageUp && event.key !== Qt.Key_Up)
            return
        flick.contentY = Math.min(end, Math.max(0, to))
        event.accepted = true
    }
    // A step opens with the keyboard where it cannot send by accident: the review on
    // Back (one Return must not send the report), the description back on its primary.
    function focusStep() {
        if (root.step === "review" && backButton.visible && backButton.enabled)
            backButton.forceActiveFocus(Qt.OtherFocusReason)
        else if (root.step === "describe" && TessalyKit.focusKind(root.Window.activeFocusItem, root, null) === "none")
            // While the fields are empty Preview is disabled: the summary comes first then.
            (primaryButton.enabled ? primaryButton : summaryField).forceActiveFocus(Qt.OtherFocusReason)
        else if (root.step === "success" && primaryButton.visible && primaryButton.enabled
                 && TessalyKit.focusKind(root.Window.activeFocusItem, root, null) === "none")
            primaryButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    // A field shows the stored text again whenever the store kept less than was typed.
    function resync(field, stored) {
        if (field.text !== stored)
            field.text = stored
    }
    // Read from the new report itself: `describe` may not follow it yet when this runs.
    onReportChanged: {
        const stored = report.describe || {}
        resync(summaryField, stored.summary || "")
        resync(whatHappenedField, stored.whatHappened || "")
        resync(expectedField, stored.expectedResult || "")
        resync(stepsField, stored.reproductionSteps || "")
    }
    // Both disclosures start collapsed each time the describe step is shown.
    onStepChanged: {
        optionalDetails.checked = false
        diagnosticDetails.checked = false
        Qt.callLater(root.focusStep)
    }
    Component.onCompleted: Qt.callLater(root.focusStep)

    // A titled disclosure: a chevron and its title, reached with Tab, toggled with Space.
    component Disclosure: T.AbstractButton {
        id: disclosure
        checkable: true
        focusPolicy: Qt.StrongFocus
        Layout.fillWidth: true
        implicitWidth: disclosureRow.implicitWidth
        implicitHeight: Math.max(24, disclosureRow.implicitHeight)
        // An expander, announced expanded or collapsed (the kit's accessibility adds the state).
        readonly property bool accessibleExpanded: checked
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Row {
            id: disclosureRow
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25B8"
                rotation: disclosure.checked ? 90 : 0
                font.pixelSize: 12
                color: TessalyTokens.ink
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: disclosure.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.underline: disclosure.visualFocus
                color: TessalyTokens.ink
            }
        }
    }

    // The system orange, for the notices.
    readonly property color systemOrange: TessalyTokens.dark ? "#FF9F0A" : "#FF9500"

    // A notice: a symbol and its text, padded 12, on orange at 0.08 in a 10-point rounded box.
    component Notice: Rectangle {
        id: notice
        property string symbol
        property alias text: noticeText.text
        property alias textName: noticeText.objectName
        property color ink: TessalyTokens.ink
        readonly property color orange: TessalyTokens.dark ? "#FF9F0A" : "#FF9500"
        implicitHeight: noticeRow.implicitHeight + 24
        radius: 10
        color: Qt.rgba(orange.r, orange.g, orange.b, 0.08)
        Accessible.role: Accessible.StaticText
        Accessible.name: noticeText.text
        RowLayout {
            id: noticeRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: notice.symbol
                size: 14
                color: notice.ink
            }
            Text {
                id: noticeText
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: notice.ink
                Accessible.ignored: true
            }
        }
    }

    // A titled box: its title above, its content inset 6 in the box and 6 more of its own.
    component GroupBox: ColumnLayout {
        id: group
        property string title
        property alias titleName: groupTitle.objectName
        property real contentPadding: 6
        property real contentSpacing: 10
        default property alias content: groupContent.data
        spacing: 6
        Text {
            id: groupTitle
            Layout.fillWidth: true
            text: group.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: TessalyTokens.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: groupContent.implicitHeight + 2 * (6 + group.contentPadding)
            radius: 8
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            ColumnLayout {
                id: groupContent
                x: 6 + group.contentPadding
                y: 6 + group.contentPadding
                width: parent.width - 2 * x
                spacing: group.contentSpacing
            }
        }
    }

    // A pop-up picker: its label, then the chosen option, which opens the list.
    component Picker: RowLayout {
        id: picker
        property string label
        property var options: []
        property int chosen: -1
        property alias button: pickerButton
        signal picked(int index)
        spacing: 6
        Text {
            text: picker.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: TessalyTokens.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        TessalyButton {
            id: pickerButton
            objectName: picker.objectName + ".menu"
            role: "secondary"
            minimumHeight: 28
            labelAlignment: Text.AlignLeft
            // None chosen: the stored value is no option, and the picker shows none.
            text: (picker.chosen >= 0 ? picker.options[picker.chosen] : "\u2014") + "  \u25BE"
            // Announced as a combo box: the button's own role would be a push button.
            readonly property int accessibleRole: Accessible.ComboBox
            Accessible.role: Accessible.ComboBox
            Accessible.name: picker.label
            Accessible.description: picker.chosen >= 0 ? picker.options[picker.chosen] : ""
            Keys.onDownPressed: pickerMenu.popup(pickerButton, 0, pickerButton.height)
            onClicked: pickerMenu.popup(pickerButton, 0, pickerButton.height)
            Menu {
                id: pickerMenu
                // The keyboard goes back to the picker (and with it the sheet's Escape).
                onClosed: pickerButton.forceActiveFocus(Qt.PopupFocusReason)
                Instantiator {
                    model: picker.options
                    delegate: MenuItem {
                        text: modelData
                        checkable: true
                        checked: index === picker.chosen
                        onTriggered: picker.picked(index)
                    }
                    onObjectAdded: (index, item) => pickerMenu.insertItem(index, item)
                    onObjectRemoved: (index, item) => pickerMenu.removeItem(item)
                }
            }
        }
    }

    // A titled multi-line editor's frame: radius 5, a 1-point line.
    component EditorFrame: Rectangle {
        property bool focused: false
        color: TessalyTokens.surface
        border.color: focused ? TessalyTokens.accent : TessalyTokens.line
        radius: 5
    }

    Rectangle {
        anchors.fill: parent
        color: TessalyTokens.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Header ----
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "supportReport.title"
                    Layout.fillWidth: true
                    text: root.header.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "supportReport.stepLine"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.header.stepLine || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
            // A bare cross, no button frame; the focus ring still shows where Tab put it.
            T.AbstractButton {
                id: headerClose
                objectName: "supportReport.close"
                implicitWidth: 28
                implicitHeight: 28
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: root.texts.close || "Close"
                onClicked: root.closeRequested()
                TessalyFocusMark { cornerRadius: 6 }
                contentItem: Text {
                    text: "\u2715"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: TessalyTokens.muted
                    opacity: headerClose.down ? 0.6 : 1
                }
                background: Item {}
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: TessalyTokens.line
        }

        // ---- Body ----
        // A control the keyboard reaches above or below the visible part scrolls into view.
        Connections {
            target: root.Window.window
            function onActiveFocusItemChanged() { scroller.reveal(root.Window.activeFocusItem) }
        }
        ScrollView {
            id: scroller
            objectName: "supportReport.stepRegion"
            function reveal(item) {
                const flick = scroller.contentItem
                let inside = item
                while (inside && inside !== flick.contentItem)
                    inside = inside.parent
                if (!inside)
                    return
                const top = item.mapToItem(flick.contentItem, 0, 0).y - 12
                const bottom = top + item.height + 24
                if (top < flick.contentY)
                    flick.contentY = Math.max(0, top)
                else if (bottom > flick.contentY + flick.height)
                    flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height)
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            // A bar with nothing to scroll is no stop for a screen reader.
            ScrollBar.vertical.Accessible.ignored: ScrollBar.vertical.size >= 1
            ScrollBar.horizontal.Accessible.ignored: ScrollBar.horizontal.size >= 1

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 0

                // Describe: the notice over both boxes; the attachments box beside the problems from 720 points on.
                // While a preparation runs the fields stay editable: it works on the draft it took.
                ColumnLayout {
                    objectName: "supportReport.describe"
                    Layout.fillWidth: true
                    Layout.margins: 20
                    visible: root.step === "describe"
                    spacing: 12

                    Notice {
                        objectName: "supportReport.contextNotice"
                        textName: "supportReport.notice"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        symbol: "info.circle.fill"
                        text: root.describe.notice || ""
                    }
                    // A report kept after its send failed goes only when the person says so.
                    TessalyButton {
                        objectName: "supportReport.discardUnsent"
                        visible: !!root.describe.discardTitle
                        role: "secondary"
                        text: root.describe.discardTitle || ""
                        enabled: !!root.describe.discardEnabled
                        onClicked: root.discardUnsentRequested()
                    }

                    GridLayout {
                        objectName: "supportReport.boxes"
                        Layout.fillWidth: true
                        columns: root.width >= 720 ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 12

                        GroupBox {
                            objectName: "supportReport.problems"
                            titleName: "supportReport.problemDetails"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            title: root.texts.problemDetails || ""

                            // Category and frequency on one row, impact under them: the stored value
                            // shown chosen, none for another.
                            Flow {
                                Layout.fillWidth: true
                                spacing: 12
                                Picker {
                                    objectName: "supportReport.category"
                                    label: root.texts.categoryLabel || ""
                                    options: (root.describe.category || ({ options: [] })).options
                                    chosen: (root.describe.category || ({ chosen: -1 })).chosen
                                    onPicked: index => root.categoryChosen(index)
                                }
                                Picker {
                                    objectName: "supportReport.frequency"
                                    label: root.texts.frequencyLabel || ""
                                    options: (root.describe.frequency || ({ options: [] })).options
                                    chosen: (root.describe.frequency || ({ chosen: -1 })).chosen
                                    onPicked: index => root.frequencyChosen(index)
                                }
                            }
                            Picker {
                                objectName: "supportReport.impact"
                                label: root.texts.impactLabel || ""
                                options: (root.describe.impact || ({ options: [] })).options
                                chosen: (root.describe.impact || ({ chosen: -1 })).chosen
                                onPicked: index => root.impactChosen(index)
                            }
                            // The version can be selected and copied.
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    objectName: "supportReport.appVersionLabel"
                                    text: root.texts.appVersionLabel || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                                TextEdit {
                                    objectName: "supportReport.describeAppVersion"
                                    Layout.fillWidth: true
                                    text: root.describe.appVersion || ""
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    selectByKeyboard: true
                                    activeFocusOnTab: true
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    selectionColor: TessalyTokens.accent
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: (root.texts.appVersionLabel || "") + " " + text
                                }
                            }
                            // The field is named by the grey text inside it until the person types.
                            TextField {
                                id: summaryField
                                objectName: "supportReport.summary"
                                Layout.fillWidth: true
                                placeholderText: root.texts.summaryLabel || ""
                                // Drawn as the editors below, in the window's appearance.
                                color: TessalyTokens.ink
                                placeholderTextColor: TessalyTokens.muted
                                background: EditorFrame { implicitHeight: 24; focused: summaryField.activeFocus }
                                Component.onCompleted: text = root.describe.summary || ""
                                Accessible.name: root.texts.summaryLabel || ""
                                onTextEdited: {
                                    root.summaryEdited(text)
                                    root.resync(summaryField, root.describe.summary || "")
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    objectName: "supportReport.whatHappenedTitle"
                                    Layout.fillWidth: true
                                    text: root.texts.whatHappenedLabel || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                                TextArea {
                                    id: whatHappenedField
                                    // Tab and Shift+Tab move on, as in every other field, rather than type a tab.
                                    Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                                    Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                                    objectName: "supportReport.whatHappened"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 84
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    color: TessalyTokens.ink
                                    background: EditorFrame { focused: whatHappenedField.activeFocus }
                                    Component.onCompleted: text = root.describe.whatHappened || ""
                                    Accessible.name: root.texts.whatHappenedLabel || ""
                                    onTextChanged: {
                                        if (!activeFocus)
                                            return
                                        root.whatHappenedEdited(text)
                                        root.resync(whatHappenedField, root.describe.whatHappened || "")
                                    }
                                }
                            }
                            Disclosure {
                                id: optionalDetails
                                objectName: "supportReport.optionalDetails"
                                text: root.texts.optionalDetails || ""
                            }
                            ColumnLayout {
                                objectName: "supportReport.optionalDetailsContent"
                                Layout.fillWidth: true
                                visible: optionalDetails.checked
                                spacing: 4
                                Text {
                                    Layout.fillWidth: true
                                    text: root.texts.expectedResultLabel || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                                TextArea {
                                    id: expectedField
                                    // Tab and Shift+Tab move on, as in every other field, rather than type a tab.
                                    Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                                    Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                                    objectName: "supportReport.expectedResult"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 58
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    color: TessalyTokens.ink
                                    background: EditorFrame { focused: expectedField.activeFocus }
                                    Component.onCompleted: text = root.describe.expectedResult || ""
                                    Accessible.name: root.texts.expectedResultLabel || ""
                                    onTextChanged: {
                                        if (!activeFocus)
                                            return
                                        root.expectedResultEdited(text)
                                        root.resync(expectedField, root.describe.expectedResult || "")
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 6
                                    text: root.texts.reproductionStepsLabel || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                                TextArea {
                                    id: stepsField
                                    // Tab and Shift+Tab move on, as in every other field, rather than type a tab.
                                    Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                                    Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                                    objectName: "supportReport.reproductionSteps"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 58
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    color: TessalyTokens.ink
                                    background: EditorFrame { focused: stepsField.activeFocus }
                                    Component.onCompleted: text = root.describe.reproductionSteps || ""
                                    Accessible.name: root.texts.reproductionStepsLabel || ""
                                    Accessible.description: stepsCount.text
                                    onTextChanged: {
                                        if (!activeFocus)
                                            return
                                        root.reproductionStepsEdited(text)
                                        root.resync(stepsField, root.describe.reproductionSteps || "")
                                    }
                                }
                                // How much of the limit the steps take.
                                Text {
                                    id: stepsCount
                                    objectName: "supportReport.reproductionStepsCount"
                                    Layout.alignment: Qt.AlignRight
                                    text: root.describe.reproductionStepsCount || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }

                        // Attachments box
                        GroupBox {
                            objectName: "supportReport.attachments"
                            Layout.alignment: Qt.AlignTop
                            Layout.fillWidth: root.width < 720
                            Layout.preferredWidth: root.width >= 720 ? 250 : -1
                            title: root.texts.diagnosticAttachments || ""

                            // A switch and its wrapping label, sized from the label's lines (a row
                            // layout keeps a wrapped label's first, narrower height).
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: Math.max(includeLogsSwitch.implicitHeight, includeLogsLabel.contentHeight)
                                SettingsSwitch {
                                    id: includeLogsSwitch
                                    objectName: "supportReport.includeLogs"
                                    anchors.verticalCenter: parent.verticalCenter
                                    checked: root.describe.includeLogs === undefined ? true : root.describe.includeLogs
                                    enabled: !(root.describe.togglesLocked || false)
                                    Accessible.name: root.texts.includeLogs || ""
                                    onToggled: root.includeLogsToggled(checked)
                                }
                                Text {
                                    id: includeLogsLabel
                                    x: includeLogsSwitch.width + 6
                                    width: parent.width - x
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.texts.includeLogs || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.ink
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                            }
                            // A switch and its wrapping label, sized from the label's lines (a row
                            // layout keeps a wrapped label's first, narrower height).
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: Math.max(includeSystemSummarySwitch.implicitHeight, includeSystemSummaryLabel.contentHeight)
                                SettingsSwitch {
                                    id: includeSystemSummarySwitch
                                    objectName: "supportReport.includeSystemSummary"
                                    anchors.verticalCenter: parent.verticalCenter
                                    checked: root.describe.includeSystemSummary === undefined ? true : root.describe.includeSystemSummary
                                    enabled: !(root.describe.togglesLocked || false)
                                    Accessible.name: root.texts.includeSystemSummary || ""
                                    onToggled: root.includeSystemSummaryToggled(checked)
                                }
                                Text {
                                    id: includeSystemSummaryLabel
                                    x: includeSystemSummarySwitch.width + 6
                                    width: parent.width - x
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.texts.includeSystemSummary || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.ink
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                            }
                            Text {
                                objectName: "support.screenshot.count"
                                Layout.fillWidth: true
                                text: root.describe.screenshotCountLine || ""
                                // Read out with the buttons under it.
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: TessalyTokens.ink
                            }
                            // Titles at the leading edge, wrapped rather than cut; the height follows,
                            // with the room above and below a default push button keeps.
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                TessalyButton {
                                    id: captureButton
                                    objectName: "supportReport.captureWindow"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: captureButton.contentItem.lineCount > 1
                                        ? captureButton.contentItem.contentHeight + 16 : heightForWidth(width)
                                    role: "secondary"
                                    minimumHeight: 36
                                    labelAlignment: Text.AlignLeft
                                    text: root.texts.captureWindow || ""
                                    enabled: !!root.describe.canAddScreenshots
                                    onClicked: root.captureWindowRequested()
                                }
                                TessalyButton {
                                    id: chooseButton
                                    objectName: "supportReport.chooseImages"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: chooseButton.contentItem.lineCount > 1
                                        ? chooseButton.contentItem.contentHeight + 16 : heightForWidth(width)
                                    role: "secondary"
                                    minimumHeight: 36
                                    labelAlignment: Text.AlignLeft
                                    text: root.texts.chooseImage || ""
                                    enabled: !!root.describe.canAddScreenshots && !root.describe.importsScreenshot
                                    onClicked: root.chooseScreenshotsRequested()
                                }
                            }
                            // A copy that cannot be read (gone, or too many pixels) gets no cell; it still counts.
                            Flow {
                                id: thumbnails
                                objectName: "supportReport.thumbnails"
                                Layout.fillWidth: true
                                spacing: 6
                                Repeater {
                                    model: root.describe.screenshots || []
                                    delegate: Column {
                                        id: cell
                                        required property var modelData
                                        readonly property bool readable: thumb.status === Image.Ready
                                        objectName: "supportReport.thumbnail"
                                        visible: readable
                                        width: readable ? (thumbnails.width - 6) / 2 : 0
                                        spacing: 4
                                        // The image opens the preview.
                                        T.AbstractButton {
                                            objectName: "supportReport.viewImage"
                                            width: cell.width
                                            height: 64
                                            enabled: !!root.describe.canEditScreenshots
                                            focusPolicy: Qt.StrongFocus
                                            Accessible.role: Accessible.Button
                                            Accessible.name: (root.texts.viewImage || "") + " " + cell.modelData.name
                                            onClicked: root.previewRequested(cell.modelData.path)
                                            background: Rectangle {
                                                radius: 10
                                                color: TessalyTokens.line
                                                opacity: 0.35
                                                border.width: parent.visualFocus ? 2 : 0
                                                border.color: TessalyTokens.accent
                                            }
                                            padding: 4
                                            contentItem: Image {
                                                id: thumb
                                                source: cell.modelData.source
                                                sourceSize: Qt.size(128, 128)
                                                fillMode: Image.PreserveAspectFit
                                                asynchronous: false
                                                cache: false
                                            }
                                        }
                                        Text {
                                            objectName: "supportReport.thumbnailName"
                                            width: cell.width
                                            text: cell.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideMiddle
                                            maximumLineCount: 1
                                            horizontalAlignment: Text.AlignHCenter
                                            font.pixelSize: 11
                                            color: TessalyTokens.muted
                                            HoverHandler { id: nameHover }
                                            ToolTip.visible: nameHover.hovered
                                            ToolTip.text: cell.modelData.name
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            Accessible.ignored: text.length === 0
                                        }
                                        TessalyButton {
                                            objectName: "supportReport.removeImage"
                                            width: cell.width
                                            // Tall enough to wrap: half the box is too narrow for the label on one line.
                                            minimumHeight: 36
                                            height: heightForWidth(width)
                                            role: "danger"
                                            text: root.texts.removeImage || ""
                                            enabled: !!root.describe.canEditScreenshots
                                            Accessible.name: text + " " + cell.modelData.name
                                            onClicked: root.removeScreenshotRequested(cell.modelData.path)
                                        }
                                    }
                                }
                            }
                            Text {
                                objectName: "supportReport.attachmentNote"
                                Layout.fillWidth: true
                                text: root.describe.attachmentNote || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: TessalyTokens.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text.length === 0
                            }
                            Text {
                                objectName: "support.attachment.capacity"
                                Layout.fillWidth: true
                                text: root.describe.attachmentUsage || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: TessalyTokens.ink
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Disclosure {
                                id: diagnosticDetails
                                objectName: "supportReport.diagnosticDetails"
                                text: root.texts.diagnosticDetails || ""
                            }
                            ColumnLayout {
                                objectName: "supportReport.diagnosticDetailsContent"
                                Layout.fillWidth: true
                                visible: diagnosticDetails.checked
                                spacing: 6
                                Text {
                                    Layout.fillWidth: true
                                    text: root.texts.betaSupportTitle || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: TessalyTokens.ink
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                                Text {
                                    objectName: "supportReport.betaSupportNotice"
                                    Layout.fillWidth: true
                                    text: root.texts.betaSupportNotice || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                            }
                        }
                    }
                }

                // Review: what goes out, and the notices while something runs or stayed incomplete.
                ColumnLayout {
                    objectName: "supportReport.review"
                    Layout.fillWidth: true
                    Layout.margins: 24
                    visible: root.step === "review"
                    spacing: 18

                    // Lines that come anew with each set of values sit in positioners, not layouts: a
                    // Qt 6.4 layout resized before its own polish still measures a deleted child.
                    GroupBox {
                        objectName: "supportReport.reviewBox"
                        titleName: "supportReport.reviewContent"
                        Layout.fillWidth: true
                        title: root.texts.reviewContent || ""
                        contentPadding: 8
                        contentSpacing: 8
                        Text {
                            objectName: "supportReport.reviewHeading"
                            Layout.fillWidth: true
                            text: root.review.heading || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                        Row {
                            objectName: "supportReport.appVersionRow"
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                objectName: "supportReport.reviewAppVersionLabel"
                                text: root.texts.appVersionLabel || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: TessalyTokens.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text.length === 0
                            }
                            Text {
                                objectName: "supportReport.appVersion"
                                text: root.review.appVersion || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: TessalyTokens.ink
                                Accessible.role: Accessible.StaticText
                                Accessible.name: (root.texts.appVersionLabel || "") + " " + text
                            }
                        }
                        Text {
                            objectName: "supportReport.reviewSummary"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: root.review.summary || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }

                    GroupBox {
                        objectName: "supportReport.outgoingBox"
                        titleName: "supportReport.outgoingAttachments"
                        Layout.fillWidth: true
                        title: root.texts.outgoingAttachments || ""
                        contentPadding: 8
                        contentSpacing: 8
                        Column {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                objectName: "supportReport.fileLines"
                                model: root.review.fileLines || []
                                delegate: Text {
                                    required property string modelData
                                    width: parent ? parent.width : 0
                                    text: modelData
                                    textFormat: Text.PlainText
                                    elide: Text.ElideMiddle
                                    font.pixelSize: 13
                                    font.family: TessalyKit.monoFamily
                                    color: TessalyTokens.ink
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text.length === 0
                                }
                            }
                            Repeater {
                                objectName: "supportReport.screenshotNames"
                                model: root.review.screenshotNames || []
                                delegate: Row {
                                    id: shotLine
                                    required property string modelData
                                    width: parent ? parent.width : 0
                                    spacing: 6
                                    Symbol {
                                        objectName: "supportReport.screenshotSymbol"
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "photo"
                                        size: 14
                                        color: TessalyTokens.ink
                                    }
                                    Text {
                                        width: shotLine.width - 20
                                        text: shotLine.modelData
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        font.pixelSize: 13
                                        color: TessalyTokens.ink
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        Accessible.ignored: text.length === 0
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "supportReport.sourcesLine"
                            Layout.fillWidth: true
                            text: root.review.sourcesLine || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                        Text {
                            objectName: "supportReport.sizeLine"
                            Layout.fillWidth: true
                            text: root.review.sizeLine || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                        Text {
                            objectName: "supportReport.usageLine"
                            Layout.fillWidth: true
                            text: root.review.usageLine || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }

                    Notice {
                        objectName: "supportReport.desktopOnlyBox"
                        textName: "supportReport.desktopOnlyNotice"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        symbol: "exclamationmark.triangle.fill"
                        ink: TessalyTokens.muted
                        text: root.review.desktopOnlyNotice || ""
                    }

                    // What sending means, read before the submit button.
                    GroupBox {
                        objectName: "supportReport.privacyBox"
                        titleName: "supportReport.privacyConfirmation"
                        Layout.fillWidth: true
                        title: root.texts.privacyConfirmation || ""
                        contentPadding: 8
                        Text {
                            objectName: "supportReport.privacyText"
                            Layout.fillWidth: true
                            text: root.texts.privacyText || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    Notice {
                        objectName: "supportReport.pendingBox"
                        textName: "supportReport.pendingNotice"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        symbol: "clock.arrow.circlepath"
                        ink: root.systemOrange
                        text: root.review.pendingNotice || ""
                    }

                    // One element for assistive technologies: the indicator and its text.
                    RowLayout {
                        objectName: "supportReport.progressRow"
                        Layout.fillWidth: true
                        visible: (root.review.progress || "").length > 0
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: progressText.text
                        BusyIndicator {
                            objectName: "supportReport.progressIndicator"
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            running: parent.visible
                            padding: 0
                            Accessible.ignored: true
                        }
                        Text {
                            id: progressText
                            objectName: "supportReport.progress"
                            Layout.fillWidth: true
                            text: root.review.progress || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.ink
                            Accessible.ignored: true
                        }
                    }
                }

                // Success: centred between the header and the footer.
                Item {
                    objectName: "supportReport.success"
                    Layout.fillWidth: true
                    visible: root.step === "success"
                    implicitHeight: Math.max(scroller.availableHeight, successStack.implicitHeight + 40)

                    ColumnLayout {
                        id: successStack
                        objectName: "supportReport.successStack"
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 18

                        Symbol {
                            objectName: "supportReport.successMark"
                            Layout.alignment: Qt.AlignHCenter
                            name: "checkmark.circle.fill"
                            size: 54
                            color: TessalyTokens.success
                        }
                        // Selectable, so the reference can be copied; there is no copy button.
                        TextEdit {
                            objectName: "supportReport.reference"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: root.success.referenceLine || ""
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            selectByKeyboard: true
                            activeFocusOnTab: true
                            persistentSelection: true
                            wrapMode: TextEdit.WrapAnywhere
                            horizontalAlignment: TextEdit.AlignHCenter
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            color: TessalyTokens.ink
                            selectionColor: TessalyTokens.accent
                            selectedTextColor: "white"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        // A link: accent text, underlined while pointed at or focused. A plain
                        // item: Qt's controls announce themselves as buttons whatever their role.
                        Item {
                            id: portalLink
                            objectName: "supportReport.portalLink"
                            property alias contentItem: linkLabel
                            Layout.alignment: Qt.AlignHCenter
                            visible: (root.success.portalLink || "").length > 0
                            implicitWidth: linkLabel.implicitWidth
                            implicitHeight: linkLabel.implicitHeight
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Link
                            // Announced as a link, not as the button it is built on.
                            readonly property bool accessibleLink: true
                            Accessible.name: linkLabel.text
                            Accessible.focusable: true
                            Accessible.onPressAction: root.portalLinkActivated()
                            Keys.onReturnPressed: root.portalLinkActivated()
                            Keys.onEnterPressed: root.portalLinkActivated()
                            Keys.onSpacePressed: root.portalLinkActivated()
                            Text {
                                id: linkLabel
                                text: root.texts.openPortal || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.underline: linkHover.containsMouse || portalLink.activeFocus
                                color: TessalyTokens.accent
                                Accessible.ignored: true
                            }
                            MouseArea {
                                id: linkHover
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.portalLinkActivated()
                            }
                        }
                        Text {
                            objectName: "supportReport.successNote"
                            Layout.fillWidth: true
                            text: root.success.note || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        // The error under the step, in red with its warning mark; no room at all without one,
        // so the step reaches the divider. Never on the success step.
        Rectangle {
            id: banner
            objectName: "supportReport.banner"
            readonly property color red: TessalyTokens.danger
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: root.step !== "success" && (root.report.banner || "").length > 0
            implicitHeight: bannerRow.implicitHeight + 24
            radius: 10
            color: Qt.rgba(red.r, red.g, red.b, 0.08)
            RowLayout {
                id: bannerRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Symbol {
                    objectName: "supportReport.bannerSymbol"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    name: "exclamationmark.triangle.fill"
                    size: 14
                    color: banner.red
                }
                Text {
                    id: bannerText
                    objectName: "supportReport.bannerText"
                    Layout.fillWidth: true
                    text: root.report.banner || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: banner.red
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
        }

        // ---- Footer: back, retry, space, primary; under a divider ----
        Rectangle {
            objectName: "supportReport.footerDivider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: TessalyTokens.line
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 10
            TessalyButton {
                id: backButton
                objectName: "supportReport.back"
                visible: !!root.footer.back
                enabled: !!root.footer.back && root.footer.back.enabled
                role: "secondary"
                minimumHeight: 32
                text: root.footer.back ? root.footer.back.title : ""
                onClicked: root.backActivated()
            }
            TessalyButton {
                objectName: "supportReport.retry"
                visible: !!root.footer.retry
                enabled: !!root.footer.retry && root.footer.retry.enabled
                role: "secondary"
                minimumHeight: 32
                text: root.footer.retry ? root.footer.retry.title : ""
                onClicked: root.retryActivated()
            }
            Item { Layout.fillWidth: true }
            TessalyButton {
                id: primaryButton
                objectName: "supportReport.primary"
                enabled: !!root.footer.primary && root.footer.primary.enabled
                role: "primary"
                minimumHeight: 32
                text: root.footer.primary ? root.footer.primary.title : ""
                // The description's Preview waits for its two required fields: said with it.
                disabledReason: root.step === "describe" ? (root.texts.previewNeeds || "") : ""
                onClicked: root.primaryActivated()
            }
        }
    }

    // The screenshot preview over the whole sheet: the image at most 680 by 440, or its
    // failure text, and Close; 16 apart, padded 24.
    Item {
        objectName: "supportReport.preview"
        anchors.fill: parent
        visible: (root.describe.preview || "").length > 0
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.45
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.previewClosed()
        }
        Rectangle {
            objectName: "supportReport.previewCard"
            anchors.centerIn: parent
            width: previewStack.implicitWidth + 48
            height: previewStack.implicitHeight + 48
            radius: 12
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            MouseArea { anchors.fill: parent }
            Column {
                id: previewStack
                x: 24
                y: 24
                spacing: 16
                // The room the sheet leaves, never more than 680 by 440.
                readonly property real roomWidth: Math.max(1, Math.min(680, root.width - 96))
                readonly property real roomHeight: Math.max(1, Math.min(440, root.height - 96 - 16 - previewClose.height))
                readonly property real scale: previewImage.implicitWidth > 0 && previewImage.implicitHeight > 0
                    ? Math.min(1, roomWidth / previewImage.implicitWidth, roomHeight / previewImage.implicitHeight) : 1
                Image {
                    id: previewImage
                    objectName: "supportReport.previewImage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: status !== Image.Error
                    width: status === Image.Ready ? Math.round(implicitWidth * previewStack.scale) : 0
                    height: status === Image.Ready ? Math.round(implicitHeight * previewStack.scale) : 0
                    source: root.describe.preview || ""
                    fillMode: Image.PreserveAspectFit
                    cache: false
                }
                Text {
                    objectName: "supportReport.previewFailed"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: previewImage.status === Image.Error
                    text: root.texts.previewFailed || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                TessalyButton {
                    id: previewClose
                    objectName: "supportReport.previewClose"
                    anchors.horizontalCenter: parent.horizontalCenter
                    role: "secondary"
                    minimumHeight: 32
                    text: root.texts.close || ""
                    onClicked: root.previewClosed()
                }
            }
        }
    }
}
