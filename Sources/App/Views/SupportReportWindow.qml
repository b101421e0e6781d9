import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The support report sheet: a window-modal child of the main window, centred
// over it and sized by the bridge's rule for its screen. It only draws the
// bridge's values and hands every action back to it.
Window {
    id: window

    // SupportReportViewBridge
    required property var bridge

    objectName: "supportReportWindow"
    title: bridge ? bridge.texts.windowTitle : ""
    width: bridge ? bridge.size.width : 820
    height: bridge ? bridge.size.height : 720
    minimumWidth: 400
    minimumHeight: 400
    visible: false
    modality: Qt.WindowModal
    flags: Qt.Dialog
    color: TessalyTokens.canvas

    function placeOver(parentWindow) {
        if (!parentWindow)
            return
        transientParent = parentWindow
        x = parentWindow.x + Math.round((parentWindow.width - width) / 2)
        y = parentWindow.y + Math.round((parentWindow.height - height) / 2)
    }

    // Every way the sheet goes away tells the bridge once more.
    onVisibleChanged: if (!visible && bridge) bridge.disappeared()
    // The window manager's close is the close button.
    onClosing: close => {
        if (bridge)
            bridge.close()
    }

    SupportReportContentView {
        anchors.fill: parent
        report: window.bridge ? window.bridge.report : ({})
        texts: window.bridge ? window.bridge.texts : ({})
        onCloseRequested: window.bridge.close()
        onPrimaryActivated: window.bridge.activatePrimary()
        onBackActivated: window.bridge.activateBack()
        onRetryActivated: window.bridge.activateRetry()
        onSummaryEdited: text => window.bridge.editSummary(text)
        onWhatHappenedEdited: text => window.bridge.editWhatHappened(text)
        onPortalLinkActivated: window.bridge.openPortalLink()
        onExpectedResultEdited: text => window.bridge.editExpectedResult(text)
        onReproductionStepsEdited: text => window.bridge.editReproductionSteps(text)
        onCategoryChosen: index => window.bridge.chooseCategory(index)
        onFrequencyChosen: index => window.bridge.chooseFrequency(index)
        onImpactChosen: index => window.bridge.chooseImpact(index)
        onIncludeLogsToggled: on => window.bridge.setIncludeLogs(on)
        onIncludeSystemSummaryToggled: on => window.bridge.setIncludeSystemSummary(on)
        onChooseScreenshotsRequested: window.bridge.chooseScreenshots()
        onCaptureWindowRequested: window.bridge.captureWindow()
        onDiscardUnsentRequested: window.bridge.discardUnsent()
        onRemoveScreenshotRequested: path => window.bridge.removeScreenshot(path)
        onPreviewRequested: path => window.bridge.openPreview(path)
        onPreviewClosed: window.bridge.closePreview()
    }
}
