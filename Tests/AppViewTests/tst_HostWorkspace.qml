import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "HostWorkspace"
    width: 1100
    height: 800
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    // The bridge as the page reads it: the host page in, presses recorded.
    Component {
        id: viewComponent
        QtObject {
            property var hostWorkspace: ({})
            property var pressed: []
            function pressHostPage(feature, action) { pressed.push(feature + " " + action) }
            function pressHostReceive(action) { pressed.push("receive " + action) }
        }
    }
    Component {
        id: pageComponent
        ActiveWorkspacePage {
            anchors.fill: parent
            value: ({ page: "hostOverview", fillsVisibleHeight: true, columnMaximumWidth: 1024 })
        }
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

    function share(extra) {
        const base = {
            heading: "Share this computer", detail: "Mirror or extend.", showsStatusBlock: false,
            statusTitle: "", statusDetail: "", liveness: null, hint: "none", hintText: "",
            lockedSummary: null, shareModeTitle: "Share mode",
            modes: [{ mode: "mirror", title: "Mirror main display", identifier: "screen.mode.mirror", selected: true },
                    { mode: "extend", title: "Extended screen", identifier: "screen.mode.extend", selected: false }],
            setupEnabled: true, setupOpacity: 1, statusRow: null, arrangement: null, guidance: null,
            progressText: null,
            buttons: [{ action: "start", title: "Start sharing", role: "primary", identifier: "screen.start",
                        enabled: true }]
        }
        for (const key in extra)
            base[key] = extra[key]
        return base
    }

    function host(shareValue, receiveExtra) {
        const receive = { heading: "Receive another device's screen", detail: "Show a phone.",
                          status: "Waiting for the other device to share its screen", statusDetail: "Hint.",
                          exclusiveNote: "Note.", showsActions: false, actions: null }
        for (const key in receiveExtra)
            receive[key] = receiveExtra[key]
        return { title: "Screen sharing", icon: "display", fadeOnly: true, share: shareValue, receive: receive }
    }

    function open(value) {
        const view = createTemporaryObject(viewComponent, testCase, { hostWorkspace: value })
        const page = createTemporaryObject(pageComponent, testCase, { view: view })
        tryVerify(() => findByName(page, "workspace.host") !== null)
        return { view: view, page: page }
    }

    function test_buttonsAndModeCardsSendTheirWords() {
        const o = open(host(share({})))
        const start = findByName(o.page, "screen.start")
        verify(start && start.visible)
        mouseClick(start)
        const extend = findByName(o.page, "screen.mode.extend")
        mouseClick(extend)
        compare(o.view.pressed, ["screen start", "screen mode:extend"])
        verify(!findByName(o.page, "screen.status.block").visible)
        verify(!findByName(o.page, "screen.phone.actions").visible)
    }

    // Mirror alone, with the reason under it: read out, and gone when the card has none.
    function test_theNoteSaysWhyOnlyMirrorIsOffered() {
        const reason = "This desktop can't add a display, so only Mirror is offered."
        const o = open(host(share({
            modes: [{ mode: "mirror", title: "Mirror main display", identifier: "screen.mode.mirror", selected: true }],
            modesNote: reason
        })))
        const note = findByName(o.page, "screen.mode.note")
        verify(note.visible)
        compare([note.text, note.Accessible.role, note.Accessible.name], [reason, Accessible.StaticText, reason])
        const mirror = findByName(o.page, "screen.mode.mirror")
        verify(note.mapToItem(mirror, 0, 0).y >= mirror.height, "the note lies under the choice")
        verify(note.height > 0 && note.width > 0)
        o.view.hostWorkspace = host(share({}))
        verify(!findByName(o.page, "screen.mode.note").visible)
    }

    function test_aDisabledStartAndLockedChoicesSendNothing() {
        const o = open(host(share({
            setupEnabled: false, setupOpacity: 0.5,
            buttons: [{ action: "start", title: "Start sharing", role: "primary", identifier: "screen.start",
                        enabled: false }]
        })))
        mouseClick(findByName(o.page, "screen.start"))
        mouseClick(findByName(o.page, "screen.mode.extend"))
        compare(o.view.pressed, [])
        compare(findByName(o.page, "screen.mode.group").opacity, 0.5)
    }

    function test_activeExtendShowsChipsArrangementAndGuidance() {
        const o = open(host(share({
            showsStatusBlock: true, statusTitle: "Sharing this screen", lockedSummary: ["Extended screen", "1920 × 1080"],
            modes: [],
            arrangement: { title: "Arrangement when sharing started", detail: "Recorded.",
                           accessibilityIdentifier: "screen.topology.card",
                           picture: { vertical: true, spacing: 6, arrowSymbol: "arrow.up",
                                      first: { title: "Extend display", tint: "teal" },
                                      last: { title: "Main display", tint: "accent" } } },
            guidance: { title: "Adjust display arrangement", detail: "If the pointer moves…",
                        button: { action: "openDisplaySettings", title: "Open display settings", role: "secondary",
                                  identifier: "screen.arrangement.open", enabled: true } },
            buttons: [{ action: "stop", title: "Stop screen", role: "danger", identifier: "screen.stop", enabled: true },
                      { action: "windowReturn", title: "Move windows back to this computer", role: "secondary",
                        identifier: "screen.window-return", enabled: true }]
        })))
        verify(findByName(o.page, "screen.locked.summary").visible)
        verify(!findByName(o.page, "screen.mode.group").visible)
        verify(findByName(o.page, "screen.topology.picture").visible)
        compare(findByName(o.page, "screen.topology.arrow").name, "arrow.up")
        // The arrangement is read out too: its title and, first, the tile above.
        const title = findByName(o.page, "screen.topology.title")
        compare([title.Accessible.role, title.Accessible.name],
                [Accessible.StaticText, "Arrangement when sharing started"])
        const tile = findByName(o.page, "screen.topology.tile.title")
        compare([tile.Accessible.role, tile.Accessible.name], [Accessible.StaticText, "Extend display"])
        mouseClick(findByName(o.page, "screen.arrangement.open"))
        mouseClick(findByName(o.page, "screen.window-return"))
        mouseClick(findByName(o.page, "screen.stop"))
        compare(o.view.pressed, ["screen openDisplaySettings", "screen windowReturn", "screen stop"])
    }

    function findAllByName(item, name, found) {
        found = found || []
        if (!item)
            return found
        if (item.objectName === name)
            found.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            findAllByName(children[i], name, found)
        return found
    }

    // From the window's minimum width up, the picture stands beside the text, at most 320
    // wide, and both tiles show their titles whole on one line: the share card takes the room
    // its arrangement needs and the receive card the rest.
    function test_theArrangementsTitlesAreWholeFromTheMinimumWindowUp_data() {
        return [{ tag: "minimum window", width: 900 }, { tag: "wider", width: 1100 },
                { tag: "widest column", width: 1400 }]
    }
    function test_theArrangementsTitlesAreWholeFromTheMinimumWindowUp(data) {
        const holder = createTemporaryQmlObject("import QtQuick; Item { height: 800 }", testCase)
        holder.width = data.width
        const view = createTemporaryObject(viewComponent, testCase, { hostWorkspace: host(share({
            showsStatusBlock: true, statusTitle: "Sharing this screen", lockedSummary: ["Extended screen"], modes: [],
            arrangement: { title: "Arrangement when sharing started",
                           detail: "Recorded when sharing starts. The desktop's display settings show the current arrangement.",
                           accessibilityIdentifier: "screen.topology.card",
                           picture: { vertical: false, spacing: 10, arrowSymbol: "arrow.right",
                                      first: { title: "Main display", tint: "accent" },
                                      last: { title: "Extend display", tint: "teal" } } },
            buttons: [{ action: "stop", title: "Stop screen", role: "danger", identifier: "screen.stop", enabled: true }]
        })) })
        const page = createTemporaryObject(pageComponent, holder, { view: view })
        tryVerify(() => findByName(page, "workspace.host") !== null)
        const card = findByName(page, "screen.topology.card")
        const text = findByName(card, "screen.topology.text")
        const picture = findByName(card, "screen.topology.picture")
        tryVerify(() => picture.width > 0)
        const textBox = text.mapToItem(card, 0, 0)
        const pictureBox = picture.mapToItem(card, 0, 0)
        verify(pictureBox.x >= textBox.x + text.width + 16, "the picture beside the text")
        compare(textBox.x, 14)
        verify(text.width >= 150, "the text keeps room: " + text.width)
        verify(pictureBox.x + picture.width <= card.width - 14 + 0.5)
        verify(picture.width <= 320.5, [picture.width, card.width].join(" "))
        const titles = findAllByName(card, "screen.topology.tile.title")
        compare(titles.length, 2)
        for (const title of titles) {
            compare(title.lineCount, 1, title.text)
            verify(!title.truncated, title.text + " is cut at " + title.width + " of " + title.implicitWidth)
            verify(title.width >= title.implicitWidth - 0.5, title.text)
            compare(title.font.pixelSize, 11)
        }
        const receive = findByName(page, "screen.receive.card")
        verify(receive.width >= 240, "the receive card keeps " + receive.width)
        const shareCard = findByName(page, "screen.share.card")
        compare(shareCard.width + 12 + receive.width, findByName(page, "workspace.host").width - 28)
    }

    // A page with the room the window at its minimum size leaves: a failed share's mode
    // choices lie whole in the visible part, not cut at its edge.
    Component {
        id: shortPageComponent
        ActiveWorkspacePage {
            width: 900
            height: 320
            value: ({ page: "hostOverview", columnMaximumWidth: 1024 })
        }
    }
    function test_aShortPageKeepsTheChoicesOfAFailedShareInSight() {
        const view = createTemporaryObject(viewComponent, testCase, { hostWorkspace: host(share({
            showsStatusBlock: true, statusTitle: "Screen share failed",
            statusDetail: "The display can't be extended on this screen: it is already as large as it can grow, "
                          + "so there is no room for a second display. Mirror still works.",
            statusRow: { badgeTitle: "Not started", badgeFill: "soft", badgeInk: "muted",
                         detail: "Not started. The choices above apply when you start sharing.", detailInk: "muted" }
        }), {}) })
        const page = createTemporaryObject(shortPageComponent, testCase, { view: view })
        tryVerify(() => findByName(page, "workspace.host") !== null && findByName(page, "workspace.host").opacity === 1)
        const scroll = findByName(page, "workspace.active.scroll")
        for (const name of ["screen.mode.mirror", "screen.mode.extend"]) {
            const choice = findByName(page, name)
            verify(choice && choice.visible, name)
            const at = choice.mapToItem(scroll, 0, 0)
            verify(at.y >= 0 && at.y + choice.height <= scroll.height,
                   name + " lies at " + at.y + " to " + (at.y + choice.height) + " of " + scroll.height)
            verify(at.x >= 0 && at.x + choice.width <= scroll.width, name + " lies across the edge")
        }
        // The other device's card follows under the share card, not beside it.
        const receive = findByName(page, "screen.receive.card")
        const shareCard = findByName(page, "screen.share.card")
        compare(receive.width, shareCard.width)
        verify(receive.mapToItem(shareCard, 0, 0).y >= shareCard.height)
    }

    // A running Extend share on the page the window leaves at 900 x 540 and 900 x 620: the
    // whole share card, its arrangement and the button to the display settings included,
    // lies in the visible part without scrolling, whichever side the display is on.
    function test_aShortPageShowsARunningExtendShareWhole_data() {
        return [{ tag: "540 beside", height: 320, vertical: false },
                { tag: "540 above", height: 320, vertical: true },
                { tag: "620 beside", height: 400, vertical: false },
                { tag: "620 above", height: 400, vertical: true }]
    }
    function test_aShortPageShowsARunningExtendShareWhole(data) {
        const side = data.vertical ? "above" : "to the right of"
        // The page first shows the idle card, as it does before Start.
        const view = createTemporaryObject(viewComponent, testCase, { hostWorkspace: host(share({}), {}) })
        const page = createTemporaryObject(shortPageComponent, testCase, { view: view, height: data.height })
        tryVerify(() => findByName(page, "workspace.host") !== null && findByName(page, "workspace.host").opacity === 1)
        view.hostWorkspace = host(share({
            detail: "Mirror or extend this computer's screen to the other device.",
            showsStatusBlock: true, statusTitle: "Sharing this screen",
            statusDetail: "Extended display · 60 FPS; " + side + " the main display. "
                          + "You can change the next one after stopping.",
            lockedSummary: ["Extended display", "1920 × 1080"], modes: [], setupOpacity: 1,
            arrangement: { title: "Arrangement when sharing started",
                           detail: "Recorded when sharing starts. The desktop's display settings show the current arrangement.",
                           accessibilityIdentifier: "screen.topology.card",
                           picture: data.vertical
                               ? { vertical: true, spacing: 6, arrowSymbol: "arrow.up",
                                   first: { title: "Extended display", tint: "teal" },
                                   last: { title: "Main display", tint: "accent" } }
                               : { vertical: false, spacing: 10, arrowSymbol: "arrow.right",
                                   first: { title: "Main display", tint: "accent" },
                                   last: { title: "Extended display", tint: "teal" } } },
            guidance: { title: "Adjust display arrangement",
                        detail: "If the pointer moves in the wrong direction, arrange the displays in the desktop's "
                                + "display settings. Keep the resolution and orientation unchanged while sharing.",
                        button: { action: "openDisplaySettings", title: "Open display settings", role: "secondary",
                                  identifier: "screen.arrangement.open", enabled: true } },
            buttons: [{ action: "stop", title: "Stop screen", role: "danger", identifier: "screen.stop", enabled: true },
                      { action: "windowReturn", title: "Move windows back to this computer", role: "secondary",
                        identifier: "screen.window-return", enabled: true }]
        }), {})
        const scroll = findByName(page, "workspace.active.scroll")
        const shareCard = findByName(page, "screen.share.card")
        for (const name of ["screen.share.card", "screen.topology.card", "screen.topology.picture",
                            "screen.arrangement.guidance", "screen.arrangement.open"]) {
            const item = findByName(shareCard, name) || shareCard
            verify(item.visible && item.height > 0, name)
            const at = item.mapToItem(scroll, 0, 0)
            verify(at.y >= 0 && at.y + item.height <= scroll.height,
                   name + " lies at " + at.y + " to " + (at.y + item.height) + " of " + scroll.height)
            verify(at.x >= 0 && at.x + item.width <= scroll.width, name + " lies across the edge")
        }
        // Nothing of the arrangement is cut to make it fit: both titles stand whole.
        for (const title of findAllByName(shareCard, "screen.topology.tile.title"))
            verify(!title.truncated && title.width >= title.implicitWidth - 0.5, title.text)
    }

    function test_theReceiveCardOffersTheContinuationsButtons() {
        const o = open(host(share({}), {
            status: "Screen arriving", showsActions: true,
            actions: { showsPurposePicker: false,
                       buttons: [{ action: "stop", title: "Stop", role: "danger", identifier: "camera.intent.stop" }] }
        }))
        compare(findByName(o.page, "screen.phone.status").text, "Screen arriving")
        mouseClick(findByName(o.page, "camera.intent.stop"))
        compare(o.view.pressed, ["receive stop"])
    }
}
