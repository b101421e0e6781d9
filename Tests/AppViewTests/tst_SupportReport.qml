import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "SupportReportContentView"
    width: 820
    height: 720
    when: windowShown
    visible: true

    Component {
        id: contentComponent
        SupportReportContentView {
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
        privacyConfirmation: "Privacy confirmation", privacyText: "Attachments do not contain the pairing code.",
        openPortal: "View my reports"
    })
    readonly property string pngFile: Qt.resolvedUrl("../Fuzz/corpus/PngDecode/rgba-2x2.png")
    // 1600 x 1000, larger than the preview allows either way.
    readonly property string bigPng: Qt.resolvedUrl("fixtures/wide-1600x1000.png")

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
            "support.attachment.capacity": "Attachments: 12 KB of 25 MB",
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

    // A report kept after a failed send: its notice above the boxes, and the button that alone discards it.
    function test_aKeptReportOffersItsDiscardUnderTheNotice() {
        const view = createTemporaryObject(contentComponent, testCase, { report: fullDescribe(), texts: allTexts })
        const discard = findChild(view, "supportReport.discardUnsent")
        verify(!discard.visible, "no kept report, no discard button")
        const spy = createTemporaryObject(closeSpy, testCase, { target: view, signalName: "discardUnsentRequested" })
        view.report = fullDescribe({ notice: "This is your report that was not sent.",
                                     discardTitle: "Discard Report", discardEnabled: true })
        tryVerify(() => discard.visible && discard.width > 0, 5000)
        compare(discard.text, "Discard Report")
        const notice = findChild(view, "supportReport.contextNotice")
        const boxes = findChild(view, "supportReport.boxes")
        verify(notice.visible)
        tryVerify(() => discard.mapToItem(view, 0, 0).y >= notice.mapToItem(view, 0, notice.height).y, 5000,
                  "the button sits under the notice")
        tryVerify(() => discard.mapToItem(view, 0, discard.height).y <= boxes.mapToItem(view, 0, 0).y, 5000,
                  "and above the boxes")
        mouseClick(discard)
        compare(spy.count, 1)
        view.report = fullDescribe({ discardTitle: "Discard Report", discardEnabled: false })
        verify(!discard.enabled)
        mouseClick(discard)
        compare(spy.count, 1, "a disabled discard sends nothing")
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

    // While a preparation runs the pickers, fields and toggles stay editable and keep what is
    // typed; only the screenshot controls wait.
    function test_describeStaysEditableWhileAPreparationRuns() {
        const busy = { busy: true, canAddScreenshots: false, canEditScreenshots: false,
                       category: { options: ["Find devices", "Screen"], chosen: 1 } }
        const view = createTemporaryObject(contentComponent, testCase, { report: fullDescribe(busy), texts: allTexts })
        let stored = ""
        view.summaryEdited.connect(text => {
            stored = text
            view.report = fullDescribe(Object.assign({ summary: text }, busy))
        })
        for (const name of ["supportReport.summary", "supportReport.whatHappened", "supportReport.category.menu",
                            "supportReport.includeLogs", "supportReport.includeSystemSummary"])
            verify(findChild(view, name).enabled, name + " stays editable")
        for (const name of ["supportReport.captureWindow", "supportReport.chooseImages",
                            "supportReport.viewImage", "supportReport.removeImage"])
            verify(!findChild(view, name).enabled, name + " waits")
        const field = findChild(view, "supportReport.summary")
        field.forceActiveFocus()
        for (const key of [Qt.Key_S, Qt.Key_L, Qt.Key_O, Qt.Key_W])
            keyClick(key)
        compare(stored, "slow")
        // The preparation ends: the typed text stays.
        view.report = fullDescribe({ summary: stored, busy: false })
        compare(field.text, "slow")
        // A locked report keeps its toggles locked, busy or not.
        view.report = fullDescribe(Object.assign({ togglesLocked: true }, busy))
        verify(!findChild(view, "supportReport.includeLogs").enabled)
    }

    function test_describeMeasures_data() {
        return [{ tag: "light", dark: false, orange: "#ff9500" }, { tag: "dark", dark: true, orange: "#ff9f0a" }]
    }
    function test_describeMeasures(data) {
        const texts = Object.assign({ captureWindow: "Capture current app window",
                                      chooseImage: "Choose up to four PNG / JPEG images…",
                                      includeLogs: "Recent app events (redacted)",
                                      includeSystemSummary: "System and app version summary" }, allTexts)
        const view = createTemporaryObject(contentComponent, testCase, { width: 900, texts: texts,
            report: fullDescribe({ notice: "The previous launch did not finish normally.",
                                   screenshotCountLine: "Screenshots: 1 / 4 (captured + selected)",
                                   category: { options: ["Find devices"], chosen: 0 },
                                   frequency: { options: ["First time"], chosen: 0 } }) })
        view.TessalyTokens.appearance = data.dark ? TessalyTokens.Dark : TessalyTokens.Light
        const problems = findChild(view, "supportReport.problems")
        const attachments = findChild(view, "supportReport.attachments")
        const boxes = findChild(view, "supportReport.boxes")
        tryVerify(() => attachments.width === 250, 5000, "the attachments box is 250 wide beside the problems")
        compare(attachments.x - (problems.x + problems.width), 12)
        compare(attachments.y, problems.y)
        // The notice: over both boxes, its symbol, orange at 0.08 in a 10-point box, padded 12.
        const notice = findChild(view, "supportReport.contextNotice")
        verify(notice.visible)
        compare(notice.width, boxes.width)
        compare(boxes.y - (notice.y + notice.height), 12)
        compare(notice.radius, 10)
        compare(Qt.rgba(notice.color.r, notice.color.g, notice.color.b, 1), data.orange)
        fuzzyCompare(notice.color.a, 0.08, 0.005)
        compare(notice.children[0].children[0].name, "info.circle.fill")
        compare(findChild(view, "supportReport.notice").x, notice.children[0].children[1].x)
        compare(notice.children[0].x, 12)
        // The editors: 84 and 58 high, a 5-point frame.
        const what = findChild(view, "supportReport.whatHappened")
        compare(what.height, 84)
        compare(what.background.radius, 5)
        compare(findChild(view, "supportReport.expectedResult").height, 58)
        compare(findChild(view, "supportReport.reproductionSteps").height, 58)
        // Category and frequency on one row; the count before its two buttons.
        const category = findChild(view, "supportReport.category")
        const frequency = findChild(view, "supportReport.frequency")
        compare(category.y, frequency.y)
        verify(frequency.x > category.x)
        const count = findChild(view, "support.screenshot.count")
        compare(count.text, "Screenshots: 1 / 4 (captured + selected)")
        const capture = findChild(view, "supportReport.captureWindow")
        verify(count.mapToItem(view, 0, 0).y < capture.mapToItem(view, 0, 0).y)
        // The buttons' titles sit at the leading edge and wrap in the narrow box.
        compare(capture.contentItem.horizontalAlignment, Text.AlignLeft)
        verify(!capture.contentItem.truncated)
        // A wrapped title keeps 8 above and below inside its button; one line keeps 36.
        const choose = findChild(view, "supportReport.chooseImages")
        compare(choose.contentItem.lineCount, 2)
        verify(!choose.contentItem.truncated)
        tryVerify(() => choose.height === choose.contentItem.contentHeight + 16, 5000,
                  "wrapped: " + choose.height + " for " + choose.contentItem.contentHeight)
        compare(capture.contentItem.lineCount, 1)
        tryCompare(capture, "height", 36)
        // Each switch beside the middle of its label, one wrapped; the rows 10 apart.
        const logs = findChild(view, "supportReport.includeLogs")
        const summary = findChild(view, "supportReport.includeSystemSummary")
        for (const toggle of [logs, summary]) {
            const label = toggle.parent.children[1]
            verify(label.x >= toggle.x + toggle.width, "beside its switch")
            fuzzyCompare(label.y + label.height / 2, toggle.y + toggle.height / 2, 1)
            tryVerify(() => toggle.parent.height === Math.max(toggle.height, label.contentHeight), 5000,
                      "as tall as its label: " + toggle.parent.height + " for " + label.contentHeight)
        }
        compare(summary.parent.children[1].lineCount, 2)
        // A switch that is on shows the accent; the fields draw the ink on the surface of the appearance.
        compare(findChild(view, "supportReport.includeLogs").palette.highlight, data.dark ? "#119a82" : "#0e7c68")
        for (const name of ["supportReport.summary", "supportReport.whatHappened"]) {
            const field = findChild(view, name)
            compare(field.color, view.TessalyTokens.ink)
            compare(field.background.color, view.TessalyTokens.surface)
        }
        compare(summary.parent.y - (logs.parent.y + logs.parent.height), 10)
        // Narrower than 720: stacked, 12 apart.
        view.width = 719
        tryVerify(() => attachments.y > problems.y, 5000)
        compare(attachments.y - (problems.y + problems.height), 12)
    }

    // The preview: the image at most 680 by 440, 16 above Close, padded 24.
    function test_previewCapsTheImage() {
        const view = createTemporaryObject(contentComponent, testCase,
                                           { report: fullDescribe({ preview: bigPng }), texts: allTexts })
        const image = findChild(view, "supportReport.previewImage")
        tryVerify(() => image.status === Image.Ready, 5000)
        verify(image.width <= 680 && image.height <= 440, image.width + " x " + image.height)
        fuzzyCompare(image.width / image.height, 1600 / 1000, 0.02)
        const card = findChild(view, "supportReport.previewCard")
        const close = findChild(view, "supportReport.previewClose")
        compare(image.mapToItem(card, 0, 0).y, 24)
        compare(close.mapToItem(card, 0, 0).y - (image.mapToItem(card, 0, 0).y + image.height), 16)
        compare(card.height - (close.mapToItem(card, 0, 0).y + close.height), 24)
    }

    // The review's notices with their symbols, the orange pending text, the indicator and the lines' styles.
    function test_reviewNoticesIconsAndProgress_data() {
        return [{ tag: "light", dark: false, orange: "#ff9500" }, { tag: "dark", dark: true, orange: "#ff9f0a" }]
    }
    function test_reviewNoticesIconsAndProgress(data) {
        const report = reviewReport("Support case QS-7 was saved, but Redmine is not linked yet.")
        report.review.desktopOnlyNotice = "Mobile diagnostics are unavailable."
        report.review.usageLine = "Attachments: 1.2 MB of 20 MB"
        const view = createTemporaryObject(contentComponent, testCase, { report: report, texts: allTexts })
        view.TessalyTokens.appearance = data.dark ? TessalyTokens.Dark : TessalyTokens.Light
        const review = findChild(view, "supportReport.review")
        for (const [name, symbol] of [["supportReport.desktopOnlyBox", "exclamationmark.triangle.fill"],
                                      ["supportReport.pendingBox", "clock.arrow.circlepath"]]) {
            const box = findChild(view, name)
            verify(box.visible, name)
            compare(box.radius, 10, name)
            fuzzyCompare(box.color.a, 0.08, 0.005)
            compare(box.width, review.width, name)
            compare(box.children[0].children[0].name, symbol, name)
        }
        compare(findChild(view, "supportReport.pendingNotice").color, data.orange)
        compare(findChild(view, "supportReport.desktopOnlyNotice").color, view.TessalyTokens.muted)
        const indicator = findChild(view, "supportReport.progressIndicator")
        verify(indicator.visible && indicator.running)
        compare(findChild(view, "supportReport.progressRow").Accessible.name, "Uploaded 1 of 3 attachments")
        compare(findChild(view, "supportReport.screenshotSymbol").name, "photo")
        compare(findChild(view, "supportReport.sourcesLine").font.weight, Font.DemiBold)
        const usage = findChild(view, "supportReport.usageLine")
        compare(usage.font.pixelSize, 12)
        compare(usage.color, view.TessalyTokens.muted)
        // 18 between regions, 24 around them.
        compare(review.x, 24)
        const details = findChild(view, "supportReport.reviewBox")
        const outgoing = findChild(view, "supportReport.outgoingBox")
        compare(outgoing.y - (details.y + details.height), 18)
        // Nothing running, nothing pending: neither shows.
        view.report = reviewReport("")
        verify(!findChild(view, "supportReport.pendingBox").visible)
    }

    // The mark, centred between header and footer; the footer's primary 32 high under a divider.
    function test_successMarkCentredAndFooterButton_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_successMarkCentredAndFooterButton(data) {
        const view = createTemporaryObject(contentComponent, testCase, { texts: allTexts, report: {
            step: "success", header: { title: "Issue submitted" },
            footer: { primary: { title: "Done", enabled: true } },
            success: { note: "Local files deleted.", referenceLine: "Support reference: QS-77",
                       portalLink: "https://portal.example/account/support" } } })
        view.TessalyTokens.appearance = data.dark ? TessalyTokens.Dark : TessalyTokens.Light
        const mark = findChild(view, "supportReport.successMark")
        compare(mark.name, "checkmark.circle.fill")
        compare(mark.size, 54)
        compare(mark.color, view.TessalyTokens.success)
        const region = findChild(view, "supportReport.success")
        const stack = findChild(view, "supportReport.successStack")
        tryVerify(() => region.height > stack.height + 100, 5000)
        fuzzyCompare(stack.y + stack.height / 2, region.height / 2, 1)
        compare(stack.spacing, 18)
        const link = findChild(view, "supportReport.portalLink")
        verify(link.visible)
        compare(link.contentItem.color, view.TessalyTokens.accent)
        compare(link.Accessible.role, Accessible.Link)
        // Opened by a click, and by Return or Space once the keyboard reached it.
        const opened = createTemporaryObject(closeSpy, testCase, { target: view, signalName: "portalLinkActivated" })
        mouseClick(link)
        compare(opened.count, 1)
        link.forceActiveFocus(Qt.TabFocusReason)
        verify(link.contentItem.font.underline)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(opened.count, 3)
        const primary = findChild(view, "supportReport.primary")
        compare(primary.height, 32)
        compare(primary.minimumHeight, 32)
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

    // The error sits under the step content, right above the footer's divider, in red with
    // its warning mark; without one the step content reaches the divider.
    function test_theErrorBannerSitsBetweenTheStepAndTheFooter() {
        const view = createTemporaryObject(contentComponent, testCase, { report: describeReport })
        const region = findChild(view, "supportReport.stepRegion")
        const divider = findChild(view, "supportReport.footerDivider")
        const banner = findChild(view, "supportReport.banner")
        const bottomOf = item => item.mapToItem(view, 0, item.height).y
        const topOf = item => item.mapToItem(view, 0, 0).y
        verify(!banner.visible)
        tryVerify(() => region.height > 0)
        compare(bottomOf(region), topOf(divider))

        view.report = Object.assign({}, describeReport, { banner: "The image could not be read." })
        tryVerify(() => banner.visible && banner.height > 0 && topOf(banner) > 0)
        compare(topOf(banner), bottomOf(region))
        compare(bottomOf(banner), topOf(divider))
        compare(banner.mapToItem(view, 0, 0).x, 20)
        compare(banner.width, view.width - 40)
        compare(banner.radius, 10)
        const red = banner.red
        verify(Qt.colorEqual(banner.color, Qt.rgba(red.r, red.g, red.b, 0.08)))
        const symbol = findChild(view, "supportReport.bannerSymbol")
        compare(symbol.name, "exclamationmark.triangle.fill")
        verify(Qt.colorEqual(symbol.color, red))
        const text = findChild(view, "supportReport.bannerText")
        verify(Qt.colorEqual(text.color, red))
        // Padded 12 on every side.
        compare(symbol.mapToItem(banner, 0, 0).x, 12)
        compare(text.mapToItem(banner, 0, 0).y, 12)
        compare(banner.height, text.height + 24)

        // A leftover error is not shown on the success step.
        view.report = { step: "success", header: { title: "Issue submitted" }, banner: "left over",
                        footer: { primary: { title: "Done", enabled: true } }, success: { note: "Deleted." } }
        verify(!banner.visible)
        tryVerify(() => bottomOf(region) === topOf(divider), 5000, "the step reaches the divider again")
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
        SupportReportWindow {}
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
