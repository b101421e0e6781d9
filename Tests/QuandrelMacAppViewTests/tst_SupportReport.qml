import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "MacSupportReportContentView"
    width: 820
    height: 720
    when: windowShown
    visible: true

    Component {
        id: contentComponent
        MacSupportReportContentView {
            width: 820
            height: 720
            texts: ({ summaryLabel: "Summary (required)", whatHappenedLabel: "What happened? (required)" })
        }
    }

    Component {
        id: closeSpy
        SignalSpy { signalName: "closeRequested" }
    }

    readonly property var describeReport: ({
        step: "describe",
        header: { title: "Report an issue", stepLine: "1. Describe" },
        footer: { primary: { title: "Preview", enabled: false } },
        describe: { summary: "", whatHappened: "", screenshotCountLine: "Screenshots: 0 / 4 (captured + selected)",
                    attachmentNote: "Screenshots are not attached by default." }
    })

    function reviewReport(reference) {
        return {
            step: "review",
            header: { title: "Report an issue", stepLine: "2. Review" },
            banner: "<b>failed</b>",
            footer: { back: { title: "Back to edit", enabled: false },
                      primary: { title: "Submitting…", enabled: false } },
            review: { heading: "Screen %@ %n", appVersion: "1.0 (7)", summary: "<i>blank</i>",
                      fileLines: ["• logs/<a>.txt", "• summary.json"], screenshotNames: ["B.JPG"],
                      sourcesLine: "computer only", sizeLine: "ZIP size: Zero KB · Report ID: R1",
                      pendingNotice: reference, progress: "Uploaded 1 of 3 attachments" }
        }
    }

    readonly property var allTexts: ({
        summaryLabel: "Summary (required)", whatHappenedLabel: "What happened? (required)",
        expectedResultLabel: "What did you expect?", reproductionStepsLabel: "Steps to reproduce",
        problemDetails: "Problem details", appVersionLabel: "App version", optionalDetails: "More details (optional)",
        diagnosticDetails: "About diagnostic data", betaSupportTitle: "Beta support",
        betaSupportNotice: "Beta reports are sent securely.", viewImage: "View image", removeImage: "Remove screenshot",
        close: "Close", reviewContent: "Review issue details", outgoingAttachments: "Attachments to send",
        privacyConfirmation: "Privacy confirmation", privacyText: "Attachments do not contain the pairing code."
    })
    readonly property string pngFile: Qt.resolvedUrl("../Fuzz/corpus/PngDecode/rgba-2x2.png")

    function fullDescribe(extra) {
        return {
            step: "describe",
            header: { title: "Report an issue", stepLine: "1 / 2" },
            footer: { primary: { title: "Preview", enabled: false } },
            describe: Object.assign({ summary: "", whatHappened: "", reproductionSteps: "",
                                      reproductionStepsCount: "0 / 5000", appVersion: "1.4.0 (140)",
                                      attachmentUsage: "Attachments: 12 KB of 25 MB",
                                      canAddScreenshots: true, canEditScreenshots: true,
                                      screenshots: [{ path: "/s/Shot one.png", name: "Shot one.png", source: pngFile }] },
                                    extra || {})
        }
    }

    // Each element of the step, by its name, with what a person hears.
    function test_describeDrawsEveryElementNamed() {
        const view = createTemporaryObject(contentComponent, testCase, { report: fullDescribe(), texts: allTexts })
        const expected = {
            "supportReport.problemDetails": "Problem details",
            "supportReport.describeAppVersion": "App version 1.4.0 (140)",
            "supportReport.optionalDetails": "More details (optional)",
            "supportReport.reproductionSteps": "Steps to reproduce",
            "supportReport.attachmentUsage": "Attachments: 12 KB of 25 MB",
            "supportReport.diagnosticDetails": "About diagnostic data",
            "supportReport.viewImage": "View image Shot one.png",
            "supportReport.removeImage": "Remove screenshot Shot one.png"
        }
        for (const name in expected) {
            const item = findChild(view, name)
            verify(item, name)
            compare(item.Accessible.name, expected[name], name)
        }
        compare(findChild(view, "supportReport.thumbnailName").text, "Shot one.png")
        compare(findChild(view, "supportReport.removeImage").text, "Remove screenshot")
        tryVerify(() => findChild(view, "supportReport.thumbnail").visible, 5000, "a readable image gets its cell")
        // Both disclosures start collapsed; Space on each opens it.
        const optional = findChild(view, "supportReport.optionalDetails")
        const diagnostic = findChild(view, "supportReport.diagnosticDetails")
        verify(!findChild(view, "supportReport.optionalDetailsContent").visible)
        verify(!findChild(view, "supportReport.diagnosticDetailsContent").visible)
        optional.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(findChild(view, "supportReport.optionalDetailsContent").visible)
        diagnostic.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(findChild(view, "supportReport.betaSupportNotice").visible)
        compare(findChild(view, "supportReport.reproductionStepsCount").text, "0 / 5000")
        // The way back to the describe step shows them collapsed again.
        view.report = reviewReport("")
        view.report = fullDescribe()
        verify(!findChild(view, "supportReport.optionalDetailsContent").visible)
        verify(!findChild(view, "supportReport.diagnosticDetailsContent").visible)
    }

    // Half of the narrow attachments box is too small for the label on one line: it wraps, whole.
    function test_removeButtonShowsItsWholeLabelInTheNarrowBox() {
        const view = createTemporaryObject(contentComponent, testCase,
                                           { report: fullDescribe(), texts: allTexts, width: 1000, height: 720 })
        const remove = findChild(view, "supportReport.removeImage")
        tryVerify(() => remove.visible && remove.width > 0, 5000)
        verify(remove.width < 130, "the box's half column, not the window: " + remove.width)
        verify(!remove.contentItem.truncated, "the label is whole")
        verify(remove.contentItem.contentWidth <= remove.width, "the label's width fits the button")
        verify(remove.height >= remove.contentItem.contentHeight, "the button is as tall as its wrapped label")
    }

    function test_stepsTypedReachTheBridgeAndTheStoredTextIsShown() {
        const view = createTemporaryObject(contentComponent, testCase, { report: fullDescribe(), texts: allTexts })
        let stored = ""
        view.reproductionStepsEdited.connect(text => {
            stored = text.slice(0, 5000)
            view.report = fullDescribe({ reproductionSteps: stored,
                                         reproductionStepsCount: stored.length + " / 5000" })
        })
        findChild(view, "supportReport.optionalDetails").checked = true
        const steps = findChild(view, "supportReport.reproductionSteps")
        steps.forceActiveFocus()
        // Typing proper is the X11 round's; offscreen, an editor takes inserted text.
        steps.insert(0, "1.")
        steps.insert(2, " Open")
        compare(stored, "1. Open")
        compare(steps.text, "1. Open")
        compare(findChild(view, "supportReport.reproductionStepsCount").text, "7 / 5000")
        compare(steps.Accessible.description, "7 / 5000")
        // Past the limit the field shows what was kept.
        steps.text = "x".repeat(5001)
        compare(stored.length, 5000)
        compare(steps.text.length, 5000)
    }

    // An editor's answer comes back inside its own change: the stored text stays, never the one before.
    function test_multiLineEditorsKeepWhatTheBridgeStored() {
        for (const [name, signalName, key] of [["supportReport.whatHappened", "whatHappenedEdited", "whatHappened"],
                                               ["supportReport.expectedResult", "expectedResultEdited", "expectedResult"]]) {
            const view = createTemporaryObject(contentComponent, testCase, { report: fullDescribe(), texts: allTexts })
            let stored = null
            view[signalName].connect(text => {
                stored = text
                const extra = {}
                extra[key] = text
                view.report = fullDescribe(extra)
            })
            findChild(view, "supportReport.optionalDetails").checked = true
            const editor = findChild(view, name)
            editor.forceActiveFocus()
            editor.insert(0, "It froze")
            compare(stored, "It froze", name)
            compare(editor.text, "It froze", name)
        }
    }

    function test_reviewDrawsItsGroupsVersionAndPrivacyConfirmation() {
        const view = createTemporaryObject(contentComponent, testCase, { report: reviewReport(""), texts: allTexts })
        for (const [name, text] of [["supportReport.reviewContent", "Review issue details"],
                                    ["supportReport.outgoingAttachments", "Attachments to send"],
                                    ["supportReport.reviewAppVersionLabel", "App version"],
                                    ["supportReport.appVersion", "1.0 (7)"],
                                    ["supportReport.privacyConfirmation", "Privacy confirmation"],
                                    ["supportReport.privacyText", "Attachments do not contain the pairing code."]]) {
            const item = findChild(view, name)
            verify(item && item.visible, name)
            compare(item.text, text, name)
            compare(item.textFormat, Text.PlainText, name)
        }
        compare(findChild(view, "supportReport.appVersion").Accessible.name, "App version 1.0 (7)")
    }

    function test_theReferenceCanBeSelectedAndCopied() {
        const view = createTemporaryObject(contentComponent, testCase, { texts: allTexts, report: {
            step: "success", header: { title: "Issue submitted" },
            footer: { primary: { title: "Done", enabled: true } },
            success: { note: "Local files deleted.", referenceLine: "Support reference: <b>QS-77</b>" } } })
        const reference = findChild(view, "supportReport.reference")
        verify(reference.visible)
        verify(reference.readOnly && reference.selectByMouse && reference.activeFocusOnTab)
        compare(reference.textFormat, TextEdit.PlainText)
        reference.selectAll()
        compare(reference.selectedText, "Support reference: <b>QS-77</b>")
    }

    function test_thePreviewClosesWithItsButton() {
        const view = createTemporaryObject(contentComponent, testCase,
                                           { report: fullDescribe({ preview: pngFile }), texts: allTexts })
        const spy = createTemporaryObject(closeSpy, testCase, { target: view, signalName: "previewClosed" })
        const close = findChild(view, "supportReport.previewClose")
        verify(close.visible)
        compare(close.text, "Close")
        mouseClick(close)
        compare(spy.count, 1)
    }

    function test_escapeAsksToClose() {
        const view = createTemporaryObject(contentComponent, testCase, { report: describeReport })
        const spy = createTemporaryObject(closeSpy, testCase, { target: view })
        view.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(spy.count, 1)
    }

    function test_typingThroughTheSummaryStoresAtMostTheLimit() {
        const view = createTemporaryObject(contentComponent, testCase, { report: describeReport })
        let stored = ""
        // The bridge's limiter, as the view sees it: it stores a prefix and answers with a new report.
        view.summaryEdited.connect(text => {
            stored = text.slice(0, 180)
            const next = Object.assign({}, describeReport)
            next.describe = Object.assign({}, describeReport.describe, { summary: stored })
            view.report = next
        })
        const field = findChild(view, "supportReport.summary")
        verify(field)
        field.forceActiveFocus()
        for (let i = 0; i < 190; ++i)
            keyClick(Qt.Key_A)
        compare(stored.length, 180)
        compare(field.text.length, 180)
        // A paste past the limit is cut the same way.
        field.selectAll()
        field.insert(0, "b".repeat(200))
        field.textEdited()
        compare(stored, "b".repeat(180))
        compare(field.text, stored)
    }

    function test_reviewDrawsModelTextsLiterally() {
        const reference = '<img src="http://127.0.0.1:9/x">'
        const view = createTemporaryObject(contentComponent, testCase, { report: reviewReport(reference) })
        verify(findChild(view, "supportReport.review").visible)
        verify(!findChild(view, "supportReport.describe").visible)
        for (const name of ["supportReport.bannerText", "supportReport.reviewHeading", "supportReport.reviewSummary",
                            "supportReport.pendingNotice", "supportReport.title", "supportReport.progress"]) {
            const text = findChild(view, name)
            verify(text, name)
            compare(text.textFormat, Text.PlainText, name)
        }
        compare(findChild(view, "supportReport.pendingNotice").text, reference)
        compare(findChild(view, "supportReport.reviewHeading").text, "Screen %@ %n")
        compare(findChild(view, "supportReport.bannerText").text, "<b>failed</b>")
        compare(findChild(view, "supportReport.progress").text, "Uploaded 1 of 3 attachments")
    }

    function test_footerFollowsTheValues() {
        const view = createTemporaryObject(contentComponent, testCase, { report: reviewReport("") })
        const back = findChild(view, "supportReport.back")
        const retry = findChild(view, "supportReport.retry")
        const primary = findChild(view, "supportReport.primary")
        verify(back.visible && !back.enabled)
        verify(!retry.visible)
        compare(primary.text, "Submitting…")
        verify(!primary.enabled)
        view.report = describeReport
        verify(!back.visible)
        compare(primary.text, "Preview")
    }

    function test_successShowsNoStepLineNorBanner() {
        const view = createTemporaryObject(contentComponent, testCase, { report: {
            step: "success", header: { title: "Issue submitted" },
            footer: { primary: { title: "Done", enabled: true } },
            success: { note: "Local files deleted." } } })
        verify(findChild(view, "supportReport.success").visible)
        verify(!findChild(view, "supportReport.stepLine").visible)
        verify(!findChild(view, "supportReport.banner").visible)
        verify(!findChild(view, "supportReport.reference").visible)
        verify(!findChild(view, "supportReport.portalLink").visible)
        const done = findChild(view, "supportReport.primary")
        const spy = createTemporaryObject(closeSpy, testCase, { target: view, signalName: "primaryActivated" })
        mouseClick(done)
        compare(spy.count, 1)
    }

    // The sheet's window over a bridge that counts what it is told.
    Component {
        id: sheetComponent
        MacSupportReportWindow {}
    }
    Component {
        id: bridgeComponent
        QtObject {
            property var texts: ({ windowTitle: "Report an issue" })
            property var report: testCase.describeReport
            property size size: Qt.size(760, 540)
            property int disappearances: 0
            property int closes: 0
            function disappeared() { disappearances++ }
            function close() { closes++ }
        }
    }

    function test_theSheetRemovedByItsOpenerOnlyCleansUp() {
        const bridge = createTemporaryObject(bridgeComponent, testCase)
        const sheet = sheetComponent.createObject(testCase, { bridge: bridge })
        sheet.show()
        tryVerify(() => sheet.visible)
        compare(sheet.width, 760)
        // As the opener does: hidden, then deleted at the next turn.
        sheet.hide()
        sheet.destroy()
        tryVerify(() => bridge.disappearances > 0)
        compare(bridge.closes, 0)
    }

    function test_theWindowManagersCloseIsTheCloseButtonAndCleansUpOnceMore() {
        const bridge = createTemporaryObject(bridgeComponent, testCase)
        const sheet = createTemporaryObject(sheetComponent, testCase, { bridge: bridge })
        sheet.show()
        tryVerify(() => sheet.visible)
        sheet.close()
        tryCompare(bridge, "closes", 1)
        tryVerify(() => bridge.disappearances > 0)
    }
}
