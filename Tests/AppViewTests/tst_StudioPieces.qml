import QtQuick
import QtQuick.Window
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "StudioPieces"
    width: 900
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: heroComponent
        StudioTaskCard {
            width: 800
            symbol: "video"
            title: "View a computer"
            actionTitle: "Start"
            actionIdentifier: "home.intent.view-computer"
        }
    }
    Component {
        id: toolComponent
        StudioTaskCard {
            width: 240
            symbol: "signature"
            title: "Signature"
            detail: "Sign on the phone."
            actionTitle: "Open"
        }
    }
    Component {
        id: layoutComponent
        StudioTaskLayout {
            gap: 12
            StudioTaskCard { symbol: "signature"; title: "Signature"; detail: "Sign on the phone." }
            StudioTaskCard { symbol: "folder"; title: "Files"; detail: "Send files both ways. ".repeat(6) }
            StudioTaskCard { symbol: "video"; title: "Camera"; detail: "Use the phone as a camera." }
        }
    }
    Component {
        id: stepsComponent
        Column {
            width: 400
            property alias first: first
            property alias last: last
            QRStepRow { id: first; width: 400; symbol: "checkmark";
                    style: "current"; pulses: false
                           title: "Scan the code"; detail: "Open the camera on the phone." }
            QRStepRow { id: last; width: 400; symbol: "doc.text";
                    style: "upcoming"; isLast: true
                           title: "Confirm"; detail: "Compare the code." }
        }
    }
    Component {
        id: codeCardComponent
        QRCodeCard { x: 20; y: 20; accessibilityLabel: "Invitation code"; accessibilityIdentifier: "qr.code" }
    }
    Component {
        id: taskRowComponent
        HomeTaskRow {
            width: 600
            symbol: "circle"
            title: "Another computer"
            detail: "Connect to a computer nearby."
            actionTitle: "Browse"
        }
    }
    Component {
        id: panelRowsComponent
        Column {
            width: 300
            property alias plain: plain
            property alias highlighted: highlighted
            StudioPanelRow { id: plain; width: 300; text: "Open the page"; mark: "done" }
            StudioPanelRow { id: highlighted; width: 300; text: "Open the page"; mark: "current"; highlighted: true }
        }
    }
    Component {
        id: panelComponent
        StudioActionPanel {
            width: 320
            height: 400
            StudioPanelHeader { width: 296; heading: "Share the screen"; Rectangle { width: 18; height: 18 } }
            actions: [Rectangle { objectName: "panel.action"; width: 90; height: 28 }]
        }
    }
    Component {
        id: darkChromeComponent
        Rectangle {
            TessalyTokens.appearance: TessalyTokens.Dark
            width: 900
            height: 100
            color: TessalyTokens.canvas
            property alias chrome: chrome
            TitlebarChrome {
                id: chrome
                width: 900
                TessalyButton { objectName: "titlebar.settings"; role: "secondary"; text: "Settings"; minimumHeight: 28 }
            }
        }
    }
    Component {
        id: idlePageComponent
        Item {
            width: 600
            height: 400
            property alias dot: dot
            property alias row: row
            StatusPillDot { id: dot; breathes: false }
            QRStepRow { id: row; y: 20; width: 400; symbol: "checkmark";
                    style: "current"; pulses: false
                           title: "Scan"; detail: "Waiting" }
        }
    }
    Component {
        id: movingComponent
        Item {
            width: 900
            height: 500
            property alias backdrop: backdrop
            property alias card: card
            property alias pulse: pulse
            // The drift as on a hardware renderer (this test draws in software).
            StudioBackdrop { id: backdrop; anchors.fill: parent; reduceMotion: false; increasedContrast: false
                                continuousMotion: true }
            StudioTaskCard {
                id: card
                width: 800
                title: "View a computer"
                actionTitle: "Start"
                actionIdentifier: "home.intent.view-computer"
                StudioPulse { id: pulse; active: true; reduceMotion: false }
            }
        }
    }

    function test_heroDetailWrapsAt430AndGrowsTheCard() {
        const card = createTemporaryObject(heroComponent, testCase,
                                           { detail: "A long explanation of the main task. ".repeat(12) })
        const detail = findChild(card, "studioCard.heroDetail")
        compare(detail.width, 430)
        verify(detail.lineCount > 3)
        // A short one stands as tall as the illustration and its padding (130 + 36).
        const brief = createTemporaryObject(heroComponent, testCase, { detail: "Short." })
        compare(brief.height, 166)
        tryVerify(() => card.height > 166 && card.height >= detail.height + 36)
        compare(brief.objectName, "home.intent.view-computer")
    }

    function test_toolCardRisesAndJumpsWithReduceMotion() {
        const card = createTemporaryObject(toolComponent, testCase, { reduceMotion: true })
        compare(card.objectName, "workspace.home.action")
        mouseMove(card, 120, 50)
        tryVerify(() => card.hovered)
        compare(card.rise, -4) // at once, no animation
        mouseMove(testCase, 890, 690)
        tryVerify(() => !card.hovered)
        compare(card.rise, 0)
        const hero = createTemporaryObject(heroComponent, testCase, { detail: "Short.", reduceMotion: true })
        mouseMove(hero, 100, 60)
        tryVerify(() => hero.hovered)
        compare(hero.rise, 0)
        compare(findChild(hero, "studioCard.heroChevron").transform[0].x, 4)
    }

    function test_taskLayoutColumnsAndStack() {
        const layout = createTemporaryObject(layoutComponent, testCase, { width: 800 })
        tryVerify(() => layout.height > 0)
        verify(!layout.stacked)
        const cards = layout.children
        compare(cards[1].x, (800 - 24) / 3 + 12)
        compare(cards[0].height, cards[1].height)
        compare(layout.height, cards[1].height)
        layout.width = 500
        tryVerify(() => layout.stacked)
        tryCompare(cards[1], "y", cards[0].height + 12)
        compare(cards[2].width, 500)
        compare(layout.height, cards[0].height + cards[1].height + cards[2].height + 24)
    }

    function test_lastStepRowHasNoConnectorNorBottomPadding() {
        const steps = createTemporaryObject(stepsComponent, testCase)
        const first = steps.first, last = steps.last
        verify(findChild(first, "qrStepRow.connector").visible)
        verify(!findChild(last, "qrStepRow.connector").visible)
        compare(first.height, Math.max(44, first.texts.implicitHeight + 2 + 16))
        compare(last.height, Math.max(44, last.texts.implicitHeight + 4))
        verify(!first.node.ring.visible === false) // current: ring present, invisible while still
        compare(first.node.ring.opacity, 0)
        verify(!first.node.clock.running)
        verify(!last.node.ring.visible)
    }

    function test_codeCardIsOneElementWithAHardEdgedImage() {
        const card = createTemporaryObject(codeCardComponent, testCase)
        compare(card.Accessible.name, "Invitation code")
        compare(card.objectName, "qr.code")
        compare(card.Accessible.role, Accessible.Graphic)
        compare(card.viewfinder.width, 280)
        compare(card.viewfinder.height, 280)
        verify(!card.image.smooth)
        verify(!card.image.mipmap)
        compare(card.image.width, 240)
        compare(card.shadow.radius, 12)
        compare(card.shadow.verticalOffset, 4)
        fuzzyCompare(card.shadow.color.a, 0.18, 0.01)
        // The shadow lies under the plain tile, not under the code.
        compare(card.shadow.source.color, Qt.color("white"))
    }

    function test_taskRowClickInTheEmptyMiddleRunsOnce() {
        const row = createTemporaryObject(taskRowComponent, testCase)
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'clicked' }", testCase)
        spy.target = row
        compare(row.objectName, "workspace.home.action")
        const action = findChild(row, "homeTaskRow.action")
        const middle = action.mapToItem(row, 0, 0).x - 4
        mouseClick(row, middle, row.height / 2)
        compare(spy.count, 1)
        // Hover tints the card and nudges the chevron.
        mouseMove(row, 300, row.height / 2)
        tryVerify(() => row.hovered)
        compare(row.look.chevronOffset, 3)
    }

    function test_highlightedPanelRowKeepsPadding() {
        const rows = createTemporaryObject(panelRowsComponent, testCase)
        compare(rows.plain.band.color.a, 0)
        compare(rows.highlighted.band.color, CommercialStyle.accentSoft)
        compare(rows.highlighted.label.font.weight, Font.DemiBold)
        compare(rows.plain.label.font.weight, Font.Normal)
        compare(rows.plain.label.x, rows.highlighted.label.x)
        compare(rows.plain.height, rows.highlighted.height)
        compare(findChild(rows.highlighted, "panelRow.mark").size, 11)
        compare(findChild(rows.plain, "panelRow.mark").size, 12)
    }

    function test_shortPanelFillsItsHeightWithActionsBottomRight() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const action = findChild(panel, "panel.action")
        const at = action.mapToItem(panel, 0, 0)
        compare(at.x + action.width, 320 - 12)
        compare(at.y + action.height, 400 - 12)
        compare(panel.height, 400)
        verify(panel.implicitHeight < 400)
        compare(findChild(panel, "panelHeader.tile").width, 36)
        verify(!findChild(panel, "panelHeader.detail").visible)
    }

    function test_titlebarDrawsLightInADarkDesktopAndImmersiveHidesIt() {
        const page = createTemporaryObject(darkChromeComponent, testCase)
        const chrome = page.chrome
        verify(page.TessalyTokens.dark)
        verify(!chrome.TessalyTokens.dark)
        compare(findChild(chrome, "titlebar.productName").color, chrome.TessalyTokens.ink)
        compare(chrome.overlay.objectName, "quandrel.titlebar-overlay")
        compare(chrome.divider.objectName, "quandrel.titlebar-divider")
        const trailing = findChild(chrome, "quandrel.titlebar-trailing-overlay")
        compare(trailing.width, 320)
        compare(trailing.mapToItem(chrome, 0, 0).x + 320, 900 - 16)
        const settings = findChild(chrome, "titlebar.settings")
        compare(settings.mapToItem(trailing, 0, 0).x + settings.width, 320)
        compare(findChild(chrome, "quandrel.titlebar-brand-overlay").x, 16)
        // The trailing controls take their own clicks.
        const clicks = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'clicked' }", testCase)
        clicks.target = settings
        mouseClick(settings)
        compare(clicks.count, 1)
        StudioKit.setImmersiveTitlebar(true, null)
        verify(chrome.overlay.visible)
        StudioKit.setImmersiveTitlebar(true, chrome.Window.window)
        verify(!chrome.overlay.visible)
        verify(!chrome.divider.visible)
        StudioKit.setImmersiveTitlebar(false, chrome.Window.window)
        verify(chrome.overlay.visible)
        verify(chrome.divider.visible)
    }

    function test_backdropParksWithReduceMotionAndDropsTheBandWithContrast() {
        const page = createTemporaryObject(movingComponent, testCase)
        const backdrop = page.backdrop
        tryVerify(() => backdrop.bandOffset > -70, 5000)
        backdrop.reduceMotion = true
        compare(backdrop.bandOffset, -70)
        verify(!backdrop.drifting)
        backdrop.reduceMotion = false
        verify(backdrop.drifting)
        backdrop.increasedContrast = true
        verify(!findChild(backdrop, "studioBackdrop.band").visible)
        compare(backdrop.bandOffset, -70)
        compare(backdrop.gradientSize, Qt.size(1300, 1000))
    }

    function test_backdropStepsSlowlyAndStaysStillInSoftware() {
        const page = createTemporaryObject(movingComponent, testCase)
        const backdrop = page.backdrop
        const band = findChild(backdrop, "studioBackdrop.band")
        verify(band.layer.enabled, "the band is drawn once and moved")
        tryVerify(() => backdrop.bandOffset > -70, 5000)
        // A few steps a second, not one a frame: three steps take at least two intervals.
        let moves = 0
        let first = 0
        const counted = () => { if (moves++ === 0) first = Date.now() }
        band.xChanged.connect(counted)
        tryVerify(() => moves >= 3, 10000)
        const took = Date.now() - first
        band.xChanged.disconnect(counted)
        verify(took >= 2 * StudioKit.backdropStepMilliseconds * 0.8, "three steps in " + took + " ms")

        // Drawn in software: parked at the left end, as with Reduce Motion.
        backdrop.continuousMotion = false
        verify(!backdrop.drifting)
        compare(backdrop.bandOffset, -70)
        const x = band.x
        wait(600)
        compare(band.x, x)
        // Back on: the drift starts again from the left end.
        backdrop.continuousMotion = true
        verify(backdrop.drifting)
        compare(backdrop.driftSeconds, 0)
        tryVerify(() => backdrop.bandOffset > -70, 5000)
    }

    function test_driftAndPulseRepaintNoDrawing() {
        const page = createTemporaryObject(movingComponent, testCase)
        const drawings = []
        const collect = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.paints !== undefined && child.drawing !== undefined && child.drawing !== "")
                    drawings.push(child)
                collect(child)
            }
        }
        collect(page.card)
        verify(drawings.length >= 3)
        tryVerify(() => drawings.every(d => d.paints() > 0), 5000)
        const before = drawings.map(d => d.paints())
        const phase = page.pulse.glowOpacity
        tryVerify(() => page.pulse.glowOpacity !== phase && page.backdrop.bandOffset > -69, 5000)
        compare(drawings.map(d => d.paints()), before)
    }

    function test_stillQrPageDrawsNoFramesAndPulsesOnlyWhileShown() {
        const page = createTemporaryObject(idlePageComponent, testCase)
        verify(!page.dot.clock.running)
        verify(!page.row.node.clock.running)
        waitForRendering(page)
        // Frames the first render asked for (painted glyphs' textures) come and go first.
        let frames = 0
        const settle = () => { frames += 1 }
        testCase.Window.window.frameSwapped.connect(settle)
        tryVerify(() => { const seen = frames; wait(200); return frames === seen }, 5000)
        testCase.Window.window.frameSwapped.disconnect(settle)
        frames = 0
        const count = () => { frames += 1 }
        testCase.Window.window.frameSwapped.connect(count)
        wait(1000)
        testCase.Window.window.frameSwapped.disconnect(count)
        compare(frames, 0)
        page.row.pulses = true
        verify(page.row.node.clock.running)
        tryVerify(() => page.row.node.clock.frames > 2)
        page.visible = false
        verify(!page.row.node.clock.running)
        page.dot.breathes = true
        verify(!page.dot.clock.running)
        page.visible = true
        verify(page.dot.clock.running)
    }
}
