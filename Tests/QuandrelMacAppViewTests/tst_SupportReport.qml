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
