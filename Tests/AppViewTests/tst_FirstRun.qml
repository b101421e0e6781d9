import QtQuick
import QtQuick.Window
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "FirstRunFlowView"
    width: 1000
    height: 720
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    readonly property var diagrams: ({ tag: "EXAMPLE",
        pairingNodes: [ { number: 1, symbol: "desktopcomputer", symbolSize: 40, title: "This computer",
                          caption: "Starts the connection" },
                        { number: 2, symbol: "iphone", symbolSize: 40, title: "Other device", caption: "Taps Allow" } ],
        pairingCodeLabel: "BOTH SHOW THE SAME PAIRING CODE", sampleCode: "615 903",
        pairingMatch: "Connects only if they match",
        viewingNodes: [ { number: 1, symbol: "hand.raised", symbolSize: 34, title: "Tap Allow", caption: "Caption." },
                        { number: 2, symbol: "eye", symbolSize: 34, title: "Then it\u2019s visible", caption: "Caption." },
                        { number: 3, symbol: "stop.circle", symbolSize: 34, title: "Stop any time", caption: "Caption." } ],
        transferNodes: [ { number: 1, symbol: "square.and.arrow.up", symbolSize: 34, title: "You press share" },
                         { number: 2, symbol: "checkmark.circle", symbolSize: 34, title: "The other side accepts" },
                         { number: 3, symbol: "checkmark.shield", symbolSize: 34, title: "Verified" } ] })

    function tutorialValues(index) {
        const last = index === 2
        return { page: "tutorial",
                 topBar: { stepText: "Step " + (index + 2) + " of 4", progressLabel: "First-run progress",
                           bars: [true, index >= 0, index >= 1, index >= 2], skipTitle: "Skip tour",
                           showsSkip: true, skipSlotWidth: 104 },
                 tutorial: { index: index, title: "Page " + index,
                             points: [ { symbol: "person.2", title: "One", detail: "First." },
                                       { symbol: "number", title: "Two", detail: "Second." },
                                       { symbol: "lock", title: "Three", detail: "Third." } ],
                             note: last ? undefined : "Note", replayHint: last ? "Hint" : undefined,
                             diagram: ["pairing", "viewing", "transfers"][index],
                             buttonTitle: last ? "Start using" : "Continue",
                             buttonIdentifier: last ? "first-run.tutorial.start" : "first-run.tutorial.next",
                             buttonFinishes: last },
                 diagrams: testCase.diagrams }
    }

    function consentValues(saveFailed, showsDetails) {
        return { page: "consent",
                 topBar: { stepText: "Step 1 of 4", progressLabel: "First-run progress",
                           bars: [true, false, false, false], skipTitle: "Skip tour", showsSkip: false,
                           skipSlotWidth: 104 },
                 consent: { title: "Help improve Zorvalis with usage analytics?", lede: "Optional.",
                            sent: { identifier: "first-run.consent.sent", title: "SENT IF YOU CHOOSE SHARE",
                                    entries: [ "When you pair or connect, and which features you use, how often and for how long",
                                               "Number, total size and direction of transferred files",
                                               "App version, build, release channel, operating system and device model",
                                               "App-open and session events the analytics library records by itself",
                                               "A random app-installation ID (a pseudonymous identifier)" ] },
                            never: { identifier: "first-run.consent.never", title: "NEVER SENT",
                                     entries: ["x", "y", "z"] },
                            cardTitle: "Usage analytics", status: "Not set yet", doNotShare: "Don\u2019t share",
                            share: "Share", saveFailed: saveFailed ? "Could not save your choice." : undefined,
                            changeAnytime: "Change it any time.", detailsSummary: "More details",
                            showsDetails: showsDetails,
                            details: [ { title: "Purpose", body: "b" }, { title: "Withdraw", body: "b" },
                                       { title: "Deleted", body: "b" }, { title: "Rights", body: "b" } ],
                            legal: "Provided by [[LEGAL ENTITY NAME]].", policyTitle: "Privacy Policy",
                            providerUsesTitle: "How the provider uses data" },
                 diagrams: testCase.diagrams }
    }

    // The flow's bridge as QML sees it, recording what the view sends.
    Component {
        id: flowStub
        QtObject {
            property var values: ({})
            property var sent: []
            function choose(share) { sent = sent.concat(["choose:" + share]) }
            function nextTutorialPage() { sent = sent.concat(["next"]) }
            function finish() { sent = sent.concat(["finish"]) }
            function skipTutorial() { sent = sent.concat(["skip"]) }
            function setShowsDetails(shows) { sent = sent.concat(["details:" + shows]) }
            function openLink(name) { sent = sent.concat(["open:" + name]); return true }
        }
    }
    Component {
        id: flowComponent
        FirstRunFlowView {}
    }
    Component {
        id: wireComponent
        FirstRunLinkWire {
            width: 100
        }
    }
    Component {
        id: headingComponent
        FirstRunHeading {
            width: 300
        }
    }
    Component {
        id: ghostComponent
        FirstRunGhostButton {
            x: 40
            y: 40
            text: "Skip tour"
        }
    }

    function makeFlow(values, extra) {
        const flow = createTemporaryObject(flowStub, testCase, { values: values })
        const properties = Object.assign({ flow: flow, width: testCase.width, height: testCase.height },
                                         extra || {})
        const view = createTemporaryObject(flowComponent, testCase, properties)
        // The pages are laid out by their positioners before the next frame.
        waitForRendering(view)
        return { flow: flow, view: view }
    }

    function test_returnMovesOnAndOnTheLastPageFinishes() {
        const made = makeFlow(tutorialValues(0))
        keyClick(Qt.Key_Return)
        made.flow.values = tutorialValues(1)
        keyClick(Qt.Key_Enter)
        made.flow.values = tutorialValues(2)
        keyClick(Qt.Key_Return)
        compare(made.flow.sent, ["next", "next", "finish"])
        verify(findChild(made.view, "first-run.tutorial.start"))
    }

    function test_skipIsHiddenButKeepsItsSlotDuringConsent() {
        const made = makeFlow(consentValues(false, false))
        const skip = findChild(made.view, "first-run.tutorial.skip")
        compare(findChild(made.view, "firstRun.skipSlot").width, 104)
        compare(skip.opacity, 0)
        verify(!skip.enabled)
        verify(skip.Accessible.ignored)
        mouseClick(skip)
        compare(made.flow.sent, [])
        compare(findChild(made.view, "first-run.page-label").text, "Step 1 of 4")
        // The step group does not move when Skip appears.
        const label = findChild(made.view, "first-run.page-label")
        const x = label.mapToItem(testCase, 0, 0).x
        made.flow.values = tutorialValues(0)
        waitForRendering(made.view)
        compare(label.mapToItem(testCase, 0, 0).x, x)
        verify(skip.enabled)
        compare(skip.opacity, 1)
        mouseClick(skip)
        compare(made.flow.sent, ["skip"])
    }

    function test_consentSendsTheChoiceAndShowsTheFailureLine() {
        const made = makeFlow(consentValues(false, false))
        verify(!findChild(made.view, "first-run.consent.save-failed").visible)
        mouseClick(findChild(made.view, "first-run.consent.share"))
        made.flow.values = consentValues(true, false)
        waitForRendering(made.view)
        const failed = findChild(made.view, "first-run.consent.save-failed")
        verify(failed.visible)
        compare(failed.text, "Could not save your choice.")
        mouseClick(findChild(made.view, "first-run.consent.decline"))
        mouseClick(findChild(made.view, "first-run.consent.details"))
        mouseClick(findChild(made.view, "first-run.consent.provider"))
        compare(made.flow.sent, ["choose:true", "choose:false", "details:true", "open:providerUses"])
    }

    // Return on a focused choice answers it as Space does; every Tab stop on the page
    // shows the focus ring.
    function test_consentAnswersReturnOnTheFocusedChoiceAndEveryStopShowsTheRing() {
        const made = makeFlow(consentValues(false, false))
        for (const [name, sent] of [["first-run.consent.decline", "choose:false"],
                                    ["first-run.consent.share", "choose:true"]]) {
            findChild(made.view, name).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(made.flow.sent[made.flow.sent.length - 1], sent, name)
        }
        const window = made.view.Window.window
        const seen = []
        for (let i = 0; i < 12; ++i) {
            keyClick(Qt.Key_Tab)
            const item = window.activeFocusItem
            verify(item, "Tab lands somewhere")
            if (seen.indexOf(item) >= 0)
                break
            seen.push(item)
            const ring = findChild(item, "kit.focusMark")
            verify(ring && ring.visible, "a ring on " + (item.objectName || item))
        }
        verify(seen.length >= 5, "the choices, the details and both links")
    }

    // At the window's minimum size the legal links lie below the fold: reached by the
    // keyboard, they scroll into view, and the decision scrolls back up.
    function test_aLinkTheKeyboardReachesScrollsIntoView() {
        const made = makeFlow(consentValues(false, false), { width: 720, height: 540 })
        const scroller = findChild(made.view, "first-run.consent.scroll")
        verify(scroller.parent.scrolls)
        const link = findChild(made.view, "first-run.consent.provider")
        const visibleNow = () => {
            const y = link.mapToItem(scroller, 0, 0).y
            return y >= 0 && y + link.height <= scroller.height
        }
        verify(!visibleNow(), "the link starts below the fold")
        link.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(visibleNow, 2000, "the focused link is scrolled into view")
        const share = findChild(made.view, "first-run.consent.share")
        share.forceActiveFocus(Qt.BacktabFocusReason)
        tryVerify(() => { const y = share.mapToItem(scroller, 0, 0).y; return y >= 0 && y + share.height <= scroller.height },
                  2000, "the decision is scrolled back into view")
    }

    function test_consentScrollsOnlyWhenItDoesNotFit() {
        const made = makeFlow(consentValues(false, false), { width: 720, height: 540 })
        const consentView = findChild(made.view, "first-run.consent.scroll")
        verify(consentView.parent.scrolls)
        compare(consentView.topMargin, 8)
        compare(consentView.bottomMargin, 8)
        verify(consentView.interactive)
        const tall = makeFlow(consentValues(false, false), { width: 1000, height: 1400 })
        const still = findChild(tall.view, "first-run.consent.scroll")
        verify(!still.parent.scrolls)
        compare(still.topMargin, 0)
        verify(!still.interactive)
        // Opened details make the page taller.
        const open = makeFlow(consentValues(false, true), { width: 1000, height: 720 })
        verify(findChild(open.view, "first-run.consent.detailsContent").visible)
    }

    function test_wireRestsMidLineWithReducedMotionAndRestartsFromTheLeft() {
        const wire = createTemporaryObject(wireComponent, testCase, { reduceMotion: true })
        verify(!wire.travelling)
        compare(wire.dotX, 46)
        compare(wire.dotOpacity, 1)
        wire.reduceMotion = false
        verify(wire.travelling)
        compare(wire.dotX, 0)
        compare(wire.dotOpacity, 1)
        tryVerify(() => wire.dotX > 10, 3000)
        wire.reduceMotion = true
        verify(!wire.travelling)
        compare(wire.dotX, 46)
    }

    function test_aPageChangeBuildsTheWireAnew() {
        const made = makeFlow(tutorialValues(0))
        const first = findChild(made.view, "firstRun.pairing.wire")
        verify(first)
        verify(first.travelling || TessalyTokens.reduceMotion)
        made.flow.values = tutorialValues(1)
        tryVerify(() => !findChild(made.view, "firstRun.pairing.wire"))
        made.flow.values = tutorialValues(0)
        const second = findChild(made.view, "firstRun.pairing.wire")
        verify(second)
        verify(second !== first)
        compare(second.dotX, second.reduceMotion ? (second.width - 8) / 2 : 0)
    }

    function test_diagramTakesNoClickAndNoFocus() {
        const made = makeFlow(tutorialValues(0))
        const button = findChild(made.view, "first-run.tutorial.next")
        button.forceActiveFocus()
        const focused = testCase.Window.activeFocusItem
        const code = findChild(made.view, "firstRun.pairing.code")
        mouseClick(code)
        compare(testCase.Window.activeFocusItem, focused)
        compare(made.flow.sent, [])
        verify(code.Accessible.ignored)
    }

    function test_sampleCodeStaysOnOneLineShrinkingNoFurtherThanSevenTenths() {
        const made = makeFlow(tutorialValues(0), { width: 720 })
        const code = findChild(made.view, "firstRun.pairing.code")
        compare(code.lineCount, 1)
        verify(!code.truncated)
        compare(code.minimumPixelSize, 21)
        compare(code.font.pixelSize, 30)
    }

    function test_headingWrapsAndShowsTheLedeOnlyWhenGiven() {
        const bare = createTemporaryObject(headingComponent, testCase, { title: "Both computers act" })
        verify(!findChild(bare, "firstRun.heading.lede").visible)
        const wrapped = createTemporaryObject(headingComponent, testCase,
            { title: "View first, then control, stop any time and much more than fits", lede: "Optional." })
        const title = findChild(wrapped, "firstRun.heading.title")
        verify(title.lineCount > 1)
        compare(title.elide, Text.ElideNone)
        verify(wrapped.height > bare.height)
        verify(findChild(wrapped, "firstRun.heading.lede").visible)
        verify(findChild(wrapped, "firstRun.heading.bar").Accessible.ignored)
    }

    function test_ghostButtonFollowsHoverAndPress() {
        const button = createTemporaryObject(ghostComponent, testCase)
        const label = findChild(button, "ghost.label")
        const background = findChild(button, "ghost.background")
        compare(label.color, TessalyTokens.muted)
        compare(background.color, Qt.rgba(0, 0, 0, 0))
        mouseMove(button, 10, 10)
        tryVerify(() => button.hovered)
        compare(label.color, TessalyTokens.ink)
        compare(background.color, TessalyTokens.soft)
        mouseMove(testCase, 500, 500)
        tryVerify(() => !button.hovered)
        compare(label.color, TessalyTokens.muted)
        compare(background.color, Qt.rgba(0, 0, 0, 0))
        button.forceActiveFocus()
        keyPress(Qt.Key_Space)
        verify(button.down)
        compare(background.color, TessalyTokens.soft)
        keyRelease(Qt.Key_Space)
    }
}
