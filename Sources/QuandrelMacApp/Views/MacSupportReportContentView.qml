import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    signal categoryChosen(int index)
    signal frequencyChosen(int index)
    signal impactChosen(int index)
    signal includeLogsToggled(bool on)
    signal includeSystemSummaryToggled(bool on)
    signal chooseScreenshotsRequested()
    signal captureWindowRequested()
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
    onReportChanged: {
        resync(summaryField, describe.summary || "")
        resync(whatHappenedField, describe.whatHappened || "")
        resync(expectedField, describe.expectedResult || "")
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
        ScrollView {
            id: scroller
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
                            objectName: "supportReport.expectedResult"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 70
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
                                objectName: "supportReport.thumbnails"
                                Layout.fillWidth: true
                                spacing: 6
                                Repeater {
                                    model: root.describe.screenshots || []
                                    delegate: Item {
                                        id: cell
                                        required property var modelData
                                        readonly property bool readable: thumb.status === Image.Ready
                                        objectName: "supportReport.thumbnail"
                                        visible: readable
                                        width: readable ? 64 : 0
                                        height: readable ? 64 : 0
                                        Image {
                                            id: thumb
                                            anchors.fill: parent
                                            source: cell.modelData.source
                                            sourceSize: Qt.size(128, 128)
                                            fillMode: Image.PreserveAspectCrop
                                            asynchronous: false
                                            cache: false
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            enabled: !!root.describe.canEditScreenshots
                                            onClicked: root.previewRequested(cell.modelData.path)
                                        }
                                        TessalyButton {
                                            anchors.top: parent.top
                                            anchors.right: parent.right
                                            minimumHeight: 20
                                            role: "secondary"
                                            text: "\u2715"
                                            visible: !!root.describe.canEditScreenshots
                                            Accessible.name: root.texts.removeImage || ""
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
                        Repeater {
                            model: [
                                { name: "appVersion", text: root.review.appVersion || "" },
                                { name: "reviewSummary", text: root.review.summary || "" }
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
                                { name: "desktopOnlyNotice", text: root.review.desktopOnlyNotice || "" },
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
                    Text {
                        objectName: "supportReport.reference"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: root.success.referenceLine || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 14
                        color: TessalyTokens.ink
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
                source: root.describe.preview || ""
                sourceSize: Qt.size(Math.max(1, Math.round(width)), Math.max(1, Math.round(height)))
                fillMode: Image.PreserveAspectFit
                cache: false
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
