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
    }

    // A titled disclosure: a chevron and its title, reached with Tab, toggled with Space.
    component Disclosure: T.AbstractButton {
        id: disclosure
        checkable: true
        focusPolicy: Qt.StrongFocus
        Layout.fillWidth: true
        implicitWidth: disclosureRow.implicitWidth
        implicitHeight: Math.max(24, disclosureRow.implicitHeight)
        Accessible.role: Accessible.CheckBox
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: checked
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

    Rectangle {
        anchors.fill: parent
        color: TessalyTokens.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        // ---- Header ----
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "supportReport.title"
                    Layout.fillWidth: true
                    text: root.header.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.Heading
                }
                Text {
                    objectName: "supportReport.stepLine"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.header.stepLine || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: TessalyTokens.muted
                }
            }
            TessalyButton {
                objectName: "supportReport.close"
                role: "secondary"
                minimumHeight: 30
                text: "\u2715"
                Accessible.name: root.texts.close || "Close"
                onClicked: root.closeRequested()
            }
        }

        Rectangle {
            objectName: "supportReport.banner"
            Layout.fillWidth: true
            visible: (root.report.banner || "").length > 0
            implicitHeight: bannerText.implicitHeight + 16
            radius: 8
            color: TessalyTokens.attentionSoft
            border.color: TessalyTokens.attentionLine
            Text {
                id: bannerText
                objectName: "supportReport.bannerText"
                anchors.fill: parent
                anchors.margins: 8
                text: root.report.banner || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: TessalyTokens.ink
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }

        // ---- Body ----
        // A control the keyboard reaches above or below the visible part scrolls into view.
        Connections {
            target: root.Window.window
            function onActiveFocusItemChanged() { scroller.reveal(root.Window.activeFocusItem) }
        }
        ScrollView {
            id: scroller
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

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 10

                // Describe: the fields, and the attachments box beside them from 720 points on.
                GridLayout {
                    objectName: "supportReport.describe"
                    Layout.fillWidth: true
                    visible: root.step === "describe"
                    columns: root.width >= 720 ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 8

                        Text {
                            objectName: "supportReport.notice"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: root.describe.notice || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.ink
                        }
                        TessalyButton {
                            objectName: "supportReport.discardUnsent"
                            visible: !!root.describe.discardTitle
                            role: "secondary"
                            text: root.describe.discardTitle || ""
                            enabled: !!root.describe.discardEnabled
                            onClicked: root.discardUnsentRequested()
                        }
                        Text {
                            objectName: "supportReport.problemDetails"
                            Layout.fillWidth: true
                            text: root.texts.problemDetails || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        // Category, frequency and impact: the stored value shown chosen, none for another.
                        // In a positioner, as the review lines below, for the same reason.
                        Column {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: [
                                    { name: "category", label: root.texts.categoryLabel || "" },
                                    { name: "frequency", label: root.texts.frequencyLabel || "" },
                                    { name: "impact", label: root.texts.impactLabel || "" }
                                ]
                                delegate: RowLayout {
                                    id: pickerRow
                                    required property var modelData
                                    readonly property string pickerName: modelData.name
                                    readonly property var picker: root.describe[modelData.name] || ({ options: [], chosen: -1 })
                                    width: parent ? parent.width : 0
                                    spacing: 8
                                    Text {
                                        Layout.preferredWidth: 90
                                        text: modelData.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: TessalyTokens.ink
                                    }
                                    // The options as a row of buttons; the stored value's is the filled one.
                                    Flow {
                                        objectName: "supportReport." + modelData.name
                                        readonly property int chosen: pickerRow.picker.chosen
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Repeater {
                                            model: pickerRow.picker.options
                                            delegate: TessalyButton {
                                                required property string modelData
                                                required property int index
                                                minimumHeight: 26
                                                role: index === pickerRow.picker.chosen ? "primary" : "secondary"
                                                text: modelData
                                                enabled: !(root.describe.busy || false)
                                                onClicked: {
                                                    if (pickerRow.pickerName === "category")
                                                        root.categoryChosen(index)
                                                    else if (pickerRow.pickerName === "frequency")
                                                        root.frequencyChosen(index)
                                                    else
                                                        root.impactChosen(index)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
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
                        Text {
                            Layout.fillWidth: true
                            text: root.texts.summaryLabel || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                        }
                        TextField {
                            id: summaryField
                            objectName: "supportReport.summary"
                            Layout.fillWidth: true
                            enabled: !(root.describe.busy || false)
                            Component.onCompleted: text = root.describe.summary || ""
                            Accessible.name: root.texts.summaryLabel || ""
                            onTextEdited: {
                                root.summaryEdited(text)
                                root.resync(summaryField, root.describe.summary || "")
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.texts.whatHappenedLabel || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: TessalyTokens.ink
                        }
                        TextArea {
                            id: whatHappenedField
                            // Tab and Shift+Tab move on, as in every other field, rather than type a tab.
                            Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                            Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                            objectName: "supportReport.whatHappened"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 110
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            background: Rectangle {
                                color: TessalyTokens.surface
                                border.color: whatHappenedField.activeFocus ? TessalyTokens.accent : TessalyTokens.line
                                radius: 4
                            }
                            enabled: !(root.describe.busy || false)
                            Component.onCompleted: text = root.describe.whatHappened || ""
                            Accessible.name: root.texts.whatHappenedLabel || ""
                            onTextChanged: {
                                if (!activeFocus)
                                    return
                                root.whatHappenedEdited(text)
                                root.resync(whatHappenedField, root.describe.whatHappened || "")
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
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                text: root.texts.expectedResultLabel || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: TessalyTokens.ink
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
                                background: Rectangle {
                                    color: TessalyTokens.surface
                                    border.color: expectedField.activeFocus ? TessalyTokens.accent : TessalyTokens.line
                                    radius: 4
                                }
                                enabled: !(root.describe.busy || false)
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
                                text: root.texts.reproductionStepsLabel || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: TessalyTokens.ink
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
                                background: Rectangle {
                                    color: TessalyTokens.surface
                                    border.color: stepsField.activeFocus ? TessalyTokens.accent : TessalyTokens.line
                                    radius: 4
                                }
                                enabled: !(root.describe.busy || false)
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
                    Rectangle {
                        objectName: "supportReport.attachments"
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: root.width < 720
                        Layout.preferredWidth: root.width >= 720 ? 250 : -1
                        implicitHeight: attachments.implicitHeight + 24
                        radius: 10
                        color: TessalyTokens.surface
                        border.color: TessalyTokens.line

                        ColumnLayout {
                            id: attachments
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 8

                            Text {
                                Layout.fillWidth: true
                                text: root.texts.diagnosticAttachments || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: TessalyTokens.ink
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                MacSettingsSwitch {
                                    objectName: "supportReport.includeLogs"
                                    checked: root.describe.includeLogs === undefined ? true : root.describe.includeLogs
                                    enabled: !(root.describe.togglesLocked || false) && !(root.describe.busy || false)
                                    Accessible.name: root.texts.includeLogs || ""
                                    onToggled: root.includeLogsToggled(checked)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: root.texts.includeLogs || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.ink
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                MacSettingsSwitch {
                                    objectName: "supportReport.includeSystemSummary"
                                    checked: root.describe.includeSystemSummary === undefined ? true : root.describe.includeSystemSummary
                                    enabled: !(root.describe.togglesLocked || false) && !(root.describe.busy || false)
                                    Accessible.name: root.texts.includeSystemSummary || ""
                                    onToggled: root.includeSystemSummaryToggled(checked)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: root.texts.includeSystemSummary || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.ink
                                }
                            }
                            TessalyButton {
                                objectName: "supportReport.captureWindow"
                                Layout.fillWidth: true
                                role: "secondary"
                                text: root.texts.captureWindow || ""
                                enabled: !!root.describe.canAddScreenshots
                                onClicked: root.captureWindowRequested()
                            }
                            TessalyButton {
                                objectName: "supportReport.chooseImages"
                                Layout.fillWidth: true
                                role: "secondary"
                                text: root.texts.chooseImage || ""
                                enabled: !!root.describe.canAddScreenshots && !root.describe.importsScreenshot
                                onClicked: root.chooseScreenshotsRequested()
                            }
                            Text {
                                objectName: "supportReport.screenshotCount"
                                Layout.fillWidth: true
                                text: root.describe.screenshotCountLine || ""
                                // Read out with the buttons beside it.
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: TessalyTokens.ink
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
                            }
                            Text {
                                objectName: "supportReport.attachmentUsage"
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
                                }
                                Text {
                                    objectName: "supportReport.betaSupportNotice"
                                    Layout.fillWidth: true
                                    text: root.texts.betaSupportNotice || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                }
                            }
                        }
                    }
                }

                // Review
                ColumnLayout {
                    objectName: "supportReport.review"
                    Layout.fillWidth: true
                    visible: root.step === "review"
                    spacing: 6

                    Text {
                        objectName: "supportReport.reviewContent"
                        Layout.fillWidth: true
                        text: root.texts.reviewContent || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: TessalyTokens.muted
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "supportReport.reviewHeading"
                        Layout.fillWidth: true
                        text: root.review.heading || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: TessalyTokens.ink
                    }
                    // A positioner and not the layout: these lines come anew with each set of values, and
                    // a Qt 6.4 layout resized before its own polish still measures a deleted child.
                    Column {
                        Layout.fillWidth: true
                        spacing: 6
                        Row {
                            objectName: "supportReport.appVersionRow"
                            width: parent ? parent.width : 0
                            spacing: 6
                            Text {
                                objectName: "supportReport.reviewAppVersionLabel"
                                text: root.texts.appVersionLabel || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: TessalyTokens.muted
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
                            width: parent ? parent.width : 0
                            visible: text.length > 0
                            text: root.review.summary || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: TessalyTokens.muted
                        }
                        Item { width: 1; height: 10 }
                        Text {
                            objectName: "supportReport.outgoingAttachments"
                            width: parent ? parent.width : 0
                            text: root.texts.outgoingAttachments || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Repeater {
                            objectName: "supportReport.fileLines"
                            model: root.review.fileLines || []
                            delegate: Text {
                                required property string modelData
                                width: parent ? parent.width : 0
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: 12
                                font.family: TessalyKit.monoFamily
                                color: TessalyTokens.muted
                            }
                        }
                        Repeater {
                            objectName: "supportReport.screenshotNames"
                            model: root.review.screenshotNames || []
                            delegate: Text {
                                required property string modelData
                                width: parent ? parent.width : 0
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: 12
                                color: TessalyTokens.muted
                            }
                        }
                        Repeater {
                            model: [
                                { name: "sourcesLine", text: root.review.sourcesLine || "" },
                                { name: "sizeLine", text: root.review.sizeLine || "" },
                                { name: "usageLine", text: root.review.usageLine || "" },
                                { name: "desktopOnlyNotice", text: root.review.desktopOnlyNotice || "" }
                            ]
                            delegate: Text {
                                required property var modelData
                                objectName: "supportReport." + modelData.name
                                width: parent ? parent.width : 0
                                visible: text.length > 0
                                text: modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: TessalyTokens.ink
                            }
                        }
                        Item { width: 1; height: 10 }
                        // What sending means, read before the submit button.
                        Rectangle {
                            objectName: "supportReport.privacyBox"
                            width: parent ? parent.width : 0
                            implicitHeight: privacyColumn.implicitHeight + 16
                            radius: 8
                            color: TessalyTokens.surface
                            border.color: TessalyTokens.line
                            Column {
                                id: privacyColumn
                                x: 8
                                y: 8
                                width: parent.width - 16
                                spacing: 4
                                Text {
                                    objectName: "supportReport.privacyConfirmation"
                                    width: parent.width
                                    text: root.texts.privacyConfirmation || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: TessalyTokens.ink
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Text {
                                    objectName: "supportReport.privacyText"
                                    width: parent.width
                                    text: root.texts.privacyText || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: TessalyTokens.muted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                        Repeater {
                            model: [
                                { name: "pendingNotice", text: root.review.pendingNotice || "" },
                                { name: "progress", text: root.review.progress || "" }
                            ]
                            delegate: Text {
                                required property var modelData
                                objectName: "supportReport." + modelData.name
                                width: parent ? parent.width : 0
                                visible: text.length > 0
                                text: modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: TessalyTokens.ink
                            }
                        }
                    }
                }

                // Success
                ColumnLayout {
                    objectName: "supportReport.success"
                    Layout.fillWidth: true
                    visible: root.step === "success"
                    spacing: 10

                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\u2713"
                        font.pixelSize: 40
                        color: TessalyTokens.accent
                        Accessible.ignored: true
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
                    TessalyButton {
                        objectName: "supportReport.portalLink"
                        Layout.alignment: Qt.AlignHCenter
                        visible: (root.success.portalLink || "").length > 0
                        role: "secondary"
                        text: root.texts.openPortal || ""
                        onClicked: root.portalLinkActivated()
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
                    }
                }
            }
        }

        // ---- Footer: back, retry, space, primary ----
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            TessalyButton {
                objectName: "supportReport.back"
                visible: !!root.footer.back
                enabled: !!root.footer.back && root.footer.back.enabled
                role: "secondary"
                text: root.footer.back ? root.footer.back.title : ""
                onClicked: root.backActivated()
            }
            TessalyButton {
                objectName: "supportReport.retry"
                visible: !!root.footer.retry
                enabled: !!root.footer.retry && root.footer.retry.enabled
                role: "secondary"
                text: root.footer.retry ? root.footer.retry.title : ""
                onClicked: root.retryActivated()
            }
            Item { Layout.fillWidth: true }
            TessalyButton {
                objectName: "supportReport.primary"
                enabled: !!root.footer.primary && root.footer.primary.enabled
                role: "primary"
                text: root.footer.primary ? root.footer.primary.title : ""
                onClicked: root.primaryActivated()
            }
        }
    }

    // The screenshot preview over the whole sheet, or its failure text.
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
            anchors.fill: parent
            anchors.margins: 32
            radius: 12
            color: TessalyTokens.surface
            border.color: TessalyTokens.line
            Image {
                id: previewImage
                anchors.fill: parent
                anchors.margins: 16
                anchors.bottomMargin: 64
                source: root.describe.preview || ""
                sourceSize: Qt.size(Math.max(1, Math.round(width)), Math.max(1, Math.round(height)))
                fillMode: Image.PreserveAspectFit
                cache: false
            }
            TessalyButton {
                objectName: "supportReport.previewClose"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                role: "secondary"
                text: root.texts.close || ""
                onClicked: root.previewClosed()
            }
            Text {
                objectName: "supportReport.previewFailed"
                anchors.centerIn: parent
                visible: previewImage.status === Image.Error
                text: root.texts.previewFailed || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: TessalyTokens.ink
            }
        }
    }
}
