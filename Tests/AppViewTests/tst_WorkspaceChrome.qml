import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

// The active page's information strip and dock: what they draw from the view's
// values and what they send back when pressed.
TestCase {
    id: testCase
    name: "WorkspaceChrome"
    width: 1100
    height: 700
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: viewComponent
        QtObject {
            property var workspace: ({})
            property var pressed: []
            function selectDockTab(surface) { pressed.push("tab:" + surface) }
            function pressEndConnection() { pressed.push("end") }
            function pressFlow(action) {}
            function viewerFrame() { return null }
            signal viewerFrameChanged()
        }
    }
    Component {
        id: pageComponent
        ActiveWorkspacePage { anchors.fill: parent }
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function tab(surface, identifier, selected, pulses) {
        return { icon: "display", title: surface, identifier: identifier, surface: surface,
                 attention: pulses, selected: selected, pulses: pulses }
    }

    function strip(endTitle) {
        return { peerName: "Studio", peerPlatform: "Mac", trustedTitle: "Trusted",
                 capabilitySummary: "Screen · Files", exposure: "notShared",
                 facts: [{ title: "Screen", value: "Not sharing yet", emphasised: false }],
                 endTitle: endTitle, accessibilityIdentifier: "workspace.connection.card" }
    }

    function page(values) {
        const view = createTemporaryObject(viewComponent, testCase, { workspace: values })
        const item = createTemporaryObject(pageComponent, testCase,
                                           { view: view, value: { page: "connectionStatus" } })
        waitForRendering(item)
        return { view: view, item: item }
    }

    function test_tabsSendTheirSurfaceAndOnlyAWaitingTabPulses() {
        const p = page({
            strip: strip(null),
            dock: { accessibilityIdentifier: "workspace.tools.card",
                    tabs: [tab("overview", "workspace.overview.open", true, false),
                           tab("fileTransfer", "workspace.files.open", false, true)] }
        })
        const files = findByName(p.item, "workspace.files.open")
        verify(files)
        mouseClick(files)
        compare(p.view.pressed, ["tab:fileTransfer"])
        const overview = findByName(p.item, "workspace.overview.open")
        verify(!findByName(overview, "workspace.dock.pulse").visible)
        verify(findByName(files, "workspace.dock.pulse").visible)
        // The strip of a client has no end control.
        verify(!findByName(p.item, "workspace.strip.end").visible)
        verify(!findByName(p.item, "workspace.end"))
    }

    function textIn(item, text) {
        if (!item)
            return null
        if (item.text === text && item.font !== undefined)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = textIn(children[i], text)
            if (found)
                return found
        }
        return null
    }

    // Unselected tabs in the studio surface and border, the selected one in the accent;
    // a tab whose title needs more room grows alone, centred in the row.
    function test_tabsDrawTheStudioLookAndTakeTheirOwnHeight() {
        const p = page({
            strip: strip(null),
            dock: { tabs: [tab("overview", "workspace.overview.open", true, false),
                           tab("clipboard", "workspace.clipboard.open", false, false),
                           tab("A title long enough to wrap onto a second line", "workspace.files.open", false, false)] }
        })
        const overview = findByName(p.item, "workspace.overview.open")
        const clipboard = findByName(p.item, "workspace.clipboard.open")
        const files = findByName(p.item, "workspace.files.open")
        compare(overview.background.color, CommercialStyle.accentSoft)
        compare(overview.background.border.color, CommercialStyle.accent)
        compare(overview.background.border.width, 2)
        for (const unselected of [clipboard, files]) {
            compare(unselected.background.color, StudioStyle.surface)
            compare(unselected.background.border.color, StudioStyle.border)
            compare(unselected.background.border.width, 1)
        }
        for (const each of [overview, clipboard, files])
            compare(each.height, 56)
        textIn(files.contentItem, "A title long enough to wrap onto a second line").font.pixelSize = 28
        tryVerify(() => files.height > 56)
        const dock = findByName(p.item, "workspace.tools.card")
        compare(overview.height, 56)
        compare(clipboard.height, 56)
        compare(dock.height, files.height)
        compare(clipboard.y, (files.height - 56) / 2)
    }

    function test_theHostsEndControlAsksTheView() {
        const p = page({ strip: strip("End connection"), dock: { tabs: [] } })
        const end = findByName(p.item, "workspace.end")
        verify(end.visible)
        mouseClick(end)
        compare(p.view.pressed, ["end"])
        compare(findByName(p.item, "workspace.peer.platform").text, "Mac")
    }

    // Each set of values brings the dock new tabs; the strip coming or going above it at
    // the same moment moves the dock. The old tabs are deleted before the next frame, and
    // that frame lays the dock out where it moved: only its new tabs may be laid out there.
    function test_newTabsWhileTheStripAboveComesAndGoesAreLaidOutAlone() {
        const p = page({ strip: strip(null), dock: { tabs: [tab("overview", "workspace.overview.open", true, false)] } })
        for (let round = 0; round < 12; ++round) {
            const tabs = []
            for (let i = 0; i <= round % 3; ++i)
                tabs.push(tab("surface" + i, "workspace.tab." + round + "." + i, i === 0, false))
            p.view.workspace = { strip: round % 2 ? null : strip(null), dock: { tabs: tabs } }
            wait(0) // deletes the old tabs before the frame
            waitForRendering(p.item)
            const last = findByName(p.item, "workspace.tab." + round + "." + (round % 3))
            verify(last)
            tryVerify(() => last.width > 0 && last.mapToItem(p.item, 0, 0).x + last.width <= p.item.width)
        }
    }

    Component {
        id: holderComponent
        Item { width: 1100; height: 700 }
    }

    // Each set of values brings the strip new facts; the window leaving full screen
    // resizes the page at the same moment. The old facts are deleted before the next
    // frame, and the resize measures the strip before that frame: only its new facts
    // may be measured there.
    function test_newFactsWhileThePageIsResizedAreMeasuredAlone() {
        const holder = createTemporaryObject(holderComponent, testCase)
        const view = createTemporaryObject(viewComponent, testCase,
                                           { workspace: { strip: strip(null), dock: { tabs: [] } } })
        const item = createTemporaryObject(pageComponent, holder,
                                           { view: view, value: { page: "connectionStatus" } })
        waitForRendering(item)
        for (let round = 0; round < 12; ++round) {
            const values = strip(null)
            values.facts = []
            for (let i = 0; i <= round % 3; ++i)
                values.facts.push({ title: "Fact" + round + "x" + i, value: "value " + i, emphasised: false })
            view.workspace = { strip: values, dock: { tabs: [] } }
            wait(0) // deletes the old facts before the frame
            holder.width = round % 2 ? 1100 : 960
            waitForRendering(item)
            const last = findByName(item, "workspace.fact.Fact" + round + "x" + (round % 3))
            verify(last)
            tryVerify(() => last.width > 0 && last.mapToItem(item, 0, 0).x + last.width <= holder.width)
        }
    }

    function test_withoutValuesNeitherShows() {
        const p = page({})
        verify(!findByName(p.item, "workspace.connection.card").visible)
        verify(!findByName(p.item, "workspace.tools.card").visible)
    }
}
