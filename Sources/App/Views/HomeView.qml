import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The main window's home: the studio backdrop, the title band with the status pill
// and the settings button, and one stack holding the page (the idle home or the
// workspace flow) under the focused layers. `view` is the home's view state (its
// bridge): every value comes from it and every action goes back to it. While the
// settings window is presented the stack takes no input and is hidden from
// accessibility; the band and the backdrop stay outside that gating. Model texts
// are plain text.
Rectangle {
    id: root

    property var home: ({})
    property var texts: ({})
    property var view: null
    readonly property string idleSurface: view ? view.idleSurface : "home"
    readonly property var idleHome: view && view.idleHome ? view.idleHome : ({})
    readonly property var waiting: view && view.waiting ? view.waiting : ({})
    readonly property var browse: view && view.browse ? view.browse : ({})
    readonly property var rootValues: view && view.root ? view.root : ({})
    readonly property var layers: rootValues.layers || []
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property bool entranceHidden: !!idleHome.entranceHidden && !reduceMotion
    readonly property real animationSeconds: reduceMotion ? 0 : (rootValues.animationDuration === undefined ? 0.18 : rootValues.animationDuration)
    // The plain fade of a page or a layer, which Reduce Motion keeps.
    readonly property real fadeSeconds: rootValues.fadeDuration === undefined ? 0.18 : rootValues.fadeDuration
    readonly property bool contentEnabled: rootValues.contentEnabled === undefined ? true : rootValues.contentEnabled
    readonly property real minimumWidth: rootValues.minimumWidth || 900
    readonly property real minimumHeight: rootValues.minimumHeight || 540

    // The sheets of the focused layers by kind (each brings its own focused message
    // frame); a kind without one draws its least form below.
    property var sheetComponents: ({})
    // The sheets draw over the layers in their own card (FocusedSheetLayer below);
    // while one shows, the layers keep only the blur and the scrim.
    readonly property bool sheetShown: !!root.view && !!root.view.focusedSheet && !!root.view.focusedSheet.kind
                                       && root.view.focusedSheet.kind !== "none"
    // The layer kinds in the stack's declaration order: one slot each. The full-screen
    // viewer has its own slot over the whole home (below).
    readonly property var layerKinds: ["journeyConflict", "controlDecision", "cameraDecision",
        "clipboardDecision", "workspaceRequest", "requestOutcome", "endWorkspaceConfirmation",
        "windowReturnConfirmation", "remoteHostEnded", "workspaceDisconnected", "cameraPermissionRecovery",
        "notice"]
    readonly property bool viewerShown: layerOf("clientFullscreenViewer") !== null
    // The viewer covers the sheets, except the end confirmation its own menu raises.
    readonly property bool sheetOverViewer: sheetShown && root.view.focusedSheet.kind === "endWorkspace"

    // The home is on screen while its window is shown (minimised included). Hiding the
    // window, which is how it closes to the tray, is the home's disappearance.
    readonly property bool onScreen: Window.window !== null && Window.visibility !== Window.Hidden
    onOnScreenChanged: send(onScreen ? "homeAppeared" : "homeDisappeared")

    function layerOf(kind) {
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i].kind === kind)
                return layers[i];
        }
        return null;
    }
    function activate(identifier) {
        root.cameFrom = identifier;
        if (view)
            view.activate(identifier);
    }
    // A sheet, a layer or the banner that goes away takes its focused button along: the
    // keyboard lands on the page's first control again (its Back, or the task it left from).
    // An open popup (the window's menu) holds the keyboard though none of its items is
    // a Tab stop: taking it away would leave the menu open and deaf to its keys.
    function heldByPopup(holder) {
        const overlay = root.Overlay.overlay;
        for (let item = holder; item; item = item.parent) {
            if (item === overlay)
                return true;
        }
        return false;
    }
    // A Tab stop a person can reach and see: focus never rests on a filler without extents.
    function isStop(item) {
        return !!item && item.activeFocusOnTab && item.visible && item.enabled && item.width > 0 && item.height > 0;
    }
    function firstStopIn(item) {
        if (!item || !item.visible || !item.enabled)
            return null;
        if (root.isStop(item))
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.firstStopIn(item.children[i]);
            if (found)
                return found;
        }
        return null;
    }
    function namedIn(item, name, accessibleName) {
        if (!item || !item.visible || !item.enabled)
            return null;
        if (item.objectName === name && root.isStop(item)
                && (accessibleName === undefined || item.Accessible.name === accessibleName))
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.namedIn(item.children[i], name, accessibleName);
            if (found)
                return found;
        }
        return null;
    }
    // The control that last held the keyboard, by name and by the named groups around it:
    // when a list rebuilds its rows (a new set of values) or a control gives way to another,
    // the keyboard goes to the same row, or else to the nearest group still there.
    property var lastFocus: null
    function noteFocus() {
        const window = root.Window.window;
        if (!window)
            return;
        const holder = window.activeFocusItem;
        if (root.isStop(holder)) {
            const groups = [];
            let inside = false;
            for (let item = holder.parent; item; item = item.parent) {
                if (item === root)
                    inside = true;
                if (item.objectName)
                    groups.push(item.objectName);
            }
            if (inside)
                root.lastFocus = { name: holder.objectName, accessibleName: holder.Accessible.name, groups: groups,
                                   visual: holder.visualFocus === true };
            return;
        }
        // A window that lost the keyboard to another keeps its place for when it comes back.
        if (window.active)
            Qt.callLater(root.refocusIfLost);
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.noteFocus() }
    }
    // The page's own first control: the workspace's, or the idle surface's (which knows
    // the task it was opened from).
    function refocusPage() {
        const page = commercial.item;
        if (!page)
            return false;
        if (page.objectName === "home.workspaceFlow") {
            if (typeof page.takeFocus === "function" && page.takeFocus())
                return true;
            const first = root.firstStopIn(page);
            if (first) {
                first.forceActiveFocus(Qt.OtherFocusReason);
                return true;
            }
            return false;
        }
        const surface = page.current ? page.current.item : null;
        if (surface && typeof surface.focusCameFrom === "function")
            surface.focusCameFrom();
        else if (surface && typeof surface.takeFocus === "function")
            surface.takeFocus();
        return true;
    }
    function refocusIfLost() {
        const window = root.Window.window;
        if (!window || !window.visible)
            return;
        const holder = window.activeFocusItem;
        if (root.isStop(holder)) {
            lostRecheck.count = 0;
            return;
        }
        if (root.heldByPopup(holder))
            return;
        // The page may still be changing under the keyboard (a workspace that ends into
        // the home, a sheet leaving): looked at again shortly, until a control holds it.
        if (lostRecheck.count < 20) {
            ++lostRecheck.count;
            lostRecheck.restart();
        }
        // A control about to take the keyboard back once it is enabled again.
        if (root.pendingFocus && root.pendingFocus.visible)
            return;
        // A sheet or a layer over the page takes the keyboard itself.
        if (root.sheetShown || root.layers.length > 0 || root.viewerShown)
            return;
        const last = root.lastFocus;
        const page = commercial.item;
        const inWorkspace = !!last && !!page && page.objectName === "home.workspaceFlow";
        const found = inWorkspace ? root.placeOf(last) : null;
        if (found) {
            found.forceActiveFocus(root.reasonAfter(last));
            return;
        }
        root.refocusPage();
        // The control that takes the place of the one that went may come a moment later
        // (Stop screen, once the share has started): it takes the keyboard then.
        if (inWorkspace)
            root.awaitedFocus = { last: last, fallback: window.activeFocusItem, until: Date.now() + 3000 };
    }
    // A control the keyboard held with its mark (reached by Tab) hands the mark on, so
    // that one who works with keys sees where the keyboard went.
    function reasonAfter(last) {
        return last && last.visual ? Qt.TabFocusReason : Qt.OtherFocusReason;
    }
    // Where the keyboard goes back to for the control that held it last: the same control,
    // else the first of the nearest named group around it that is still there.
    function placeOf(last) {
        let found = last.name ? root.namedIn(stack, last.name, last.accessibleName) : null;
        if (!found && last.name)
            found = root.namedIn(stack, last.name, undefined);
        for (let i = 0; !found && i < last.groups.length; ++i) {
            const group = last.groups[i];
            if (group.indexOf("home.") === 0 || group === "workspace.active")
                break;
            found = root.firstStopIn(root.groupIn(stack, group));
        }
        return found;
    }
    Timer {
        id: lostRecheck
        property int count: 0
        interval: 150
        onTriggered: if (root.Window.window && root.Window.window.active)
            root.refocusIfLost()
    }
    property var awaitedFocus: null
    Timer {
        interval: 100
        repeat: true
        running: root.awaitedFocus !== null
        onTriggered: {
            const awaited = root.awaitedFocus;
            // A person who moved the keyboard meanwhile keeps it where they put it.
            if (!awaited || Date.now() > awaited.until || root.Window.activeFocusItem !== awaited.fallback) {
                root.awaitedFocus = null;
                return;
            }
            const found = root.placeOf(awaited.last);
            if (found) {
                root.awaitedFocus = null;
                found.forceActiveFocus(root.reasonAfter(awaited.last));
            }
        }
    }
    function groupIn(item, name) {
        if (!item || !item.visible)
            return null;
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.groupIn(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }
    // A control the keyboard goes back to that is disabled for a moment (the row that
    // opened a page, while the page leaves): it takes the keyboard once it is enabled.
    property Item pendingFocus: null
    readonly property bool pendingEnabled: !!pendingFocus && pendingFocus.enabled && pendingFocus.visible
    onPendingEnabledChanged: if (pendingEnabled)
        Qt.callLater(root.takePendingFocus)
    function takePendingFocus() {
        const control = root.pendingFocus;
        if (!control || !control.enabled || !control.visible)
            return;
        root.pendingFocus = null;
        if (!root.isStop(root.Window.activeFocusItem))
            control.forceActiveFocus(Qt.OtherFocusReason);
    }
    Timer {
        // One that stays disabled gives way to the page's first control.
        running: root.pendingFocus !== null
        interval: 1500
        onTriggered: {
            root.pendingFocus = null;
            root.refocusIfLost();
        }
    }
    onSheetShownChanged: if (!sheetShown)
        Qt.callLater(root.refocusIfLost)
    onLayersChanged: Qt.callLater(root.refocusIfLost)

    // The task control a page was opened from: the keyboard goes back to it on return.
    property var cameFrom: undefined
    function controlOf(item, identifier, disabledToo) {
        if (!item)
            return null;
        if (item.actionIdentifier !== undefined && item.actionIdentifier === identifier && item.visible
                && (item.enabled || disabledToo))
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.controlOf(item.children[i], identifier, disabledToo);
            if (found)
                return found;
        }
        return null;
    }
    function back() {
        if (view)
            view.returnToIdleHome();
    }
    // Sends an action the view offers (a stand-in may offer fewer).
    function send(name, argument) {
        if (view && typeof view[name] === "function")
            view[name](argument);
    }

    objectName: "home"
    color: TessalyTokens.canvas
    onReduceMotionChanged: if (view && view.reduceMotion !== undefined)
        view.reduceMotion = reduceMotion
    onViewChanged: if (view && view.reduceMotion !== undefined)
        view.reduceMotion = reduceMotion

    StudioBackdrop {
        objectName: "home.backdrop"
        anchors.fill: parent
        animate: !!root.rootValues.backdropAnimates
    }
    TitlebarChrome {
        id: titleBand
        width: parent.width
        z: 2
        Row {
            objectName: "home.titlebarAccessory"
            spacing: 10
            HomeStatusPill {
                anchors.verticalCenter: parent.verticalCenter
                value: root.rootValues.pill || ({ title: root.home.statusTitle || "" })
                onActivated: {
                    // The notice it opens gives the keyboard back to the pill, however it was pressed.
                    sheetLayer.focusBefore = control;
                    root.send("showStatusDetail");
                }
            }
            T.AbstractButton {
                id: settingsButton
                objectName: "settings.open"
                readonly property var value: root.rootValues.settingsButton
                visible: !!value
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: value ? value.toolTip : ""
                Accessible.onPressAction: root.send("openSettings")
                onClicked: root.send("openSettings")
                Keys.onReturnPressed: root.send("openSettings")
                Keys.onEnterPressed: root.send("openSettings")
                TessalyFocusMark { cornerRadius: 7 }
                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: settingsArea.pressed ? TessalyTokens.line : settingsArea.containsMouse ? TessalyTokens.soft : "transparent"
                }
                TessalyWorkspaceIcon {
                    anchors.centerIn: parent
                    name: settingsButton.value && settingsButton.value.icon ? settingsButton.value.icon : "sliders"
                    size: settingsButton.value ? settingsButton.value.size : 16
                    color: TessalyTokens.ink
                }
                MouseArea {
                    id: settingsArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.send("openSettings")
                }
                ToolTip.visible: settingsArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: value ? value.toolTip : ""
            }
        }
    }

    // The layered stack: the page, its blur and scrim, and the focused layers.
    Item {
        id: stack
        objectName: "home.stack"
        anchors.fill: parent
        anchors.topMargin: titleBand.height
        enabled: root.contentEnabled
        Accessible.ignored: !root.contentEnabled

        Item {
            id: mainLayer
            objectName: "home.mainLayer"
            anchors.fill: parent
            // Under a sheet or a layer the page cannot be used: announced so.
            readonly property bool accessibleBlocked: root.sheetShown || root.layers.length > 0
            property real blur: root.rootValues.blurRadius || 0
            Behavior on blur {
                NumberAnimation { duration: root.animationSeconds * 1000; easing.type: Easing.OutCubic }
            }
            // The software renderer draws no effects: no blur there, the scrim still dims.
            layer.enabled: blur > 0.01 && GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: GaussianBlur {
                radius: mainLayer.blur * 2
                samples: 17
                deviation: mainLayer.blur
            }

            // The support banner heads the page, which starts below it.
            SupportSuggestionBanner {
                id: banner
                width: parent.width
                visible: !!root.view && !!root.view.supportBanner
                banner: visible ? root.view.supportBanner : ({})
                onActivated: action => root.view.pressSupport(action)
                onVisibleChanged: if (!visible)
                    Qt.callLater(root.refocusIfLost)
            }

            // The page: the idle home or the workspace flow. A change between the two
            // idle branches makes a fresh idle home, so its entrance plays again.
            Loader {
                id: commercial
                objectName: "home.commercialSurface"
                anchors.fill: parent
                anchors.topMargin: banner.visible ? banner.height : 0
                // Under the full-screen viewer nothing of it is seen: hidden, so that
                // accessibility does not report its controls as shown where the viewer lies.
                visible: !root.viewerShown
                property string surfaceName: root.rootValues.surface || "idleHome"
                sourceComponent: surfaceName === "workspaceFlow" ? workspaceFlow : idleCommercialSurface
                onSurfaceNameChanged: {
                    active = false;
                    active = true;
                }
            }
        }
        Rectangle {
            objectName: "home.scrim"
            anchors.fill: parent
            color: "black"
            opacity: root.rootValues.scrimOpacity || 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: root.animationSeconds * 1000; easing.type: Easing.OutCubic }
            }
        }

        Repeater {
            model: root.layerKinds
            HomeLayerSlot {
                required property string modelData
                kind: modelData
                anchors.fill: parent
                value: root.layerOf(modelData)
                reduceMotion: root.reduceMotion
                duration: root.animationSeconds
                sheet: root.sheetComponents[modelData] || (root.sheetShown ? emptyLayer : leastLayer)
            }
        }
    }

    // A focused layer whose sheet has not landed: the frame at the layer's width.
    Component {
        id: leastLayer
        HomeFocusedMessageFrame {
            id: leastFrame
            readonly property var layerValue: parent && parent.parent ? parent.parent.value : null
            cardWidth: layerValue && layerValue.frameWidth ? layerValue.frameWidth : 520
            Text {
                objectName: "home.layer.message"
                width: parent.width
                text: leastFrame.layerValue && leastFrame.layerValue.message ? leastFrame.layerValue.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 14
                color: TessalyTokens.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }
    }
    Component {
        id: emptyLayer
        Item {}
    }
    // ---- The workspace flow and the full-screen viewer (W) ----
    Component {
        id: workspaceFlow
        WorkspaceFlowPage { view: root.view }
    }
    Component {
        id: fullscreenViewer
        ClientFullscreenViewer {
            view: root.view
            value: root.view && root.view.workspace ? root.view.workspace.fullscreen || ({}) : ({})
            Component.onCompleted: forceActiveFocus()
        }
    }

    // The idle home: one of its three surfaces. A new one rises from the bottom edge
    // with a fade (ease-out) while the old one fades out over it; with Reduce Motion
    // both only fade.
    component IdleSurfaceSlot: Loader {
        id: slot
        property string surfaceName: ""
        property bool leaving: false
        readonly property real riseY: rise.y
        function enter(name, animated) {
            fadeOut.stop();
            leaving = false;
            surfaceName = "";
            surfaceName = name;
            if (!animated) {
                opacity = 1;
                rise.y = 0;
                return;
            }
            opacity = 0;
            rise.y = root.reduceMotion ? 0 : height;
            fadeIn.restart();
        }
        function leave() {
            fadeIn.stop();
            rise.y = 0;
            leaving = true;
            // A leaving waiting page says so at once, not when it is gone.
            if (item && item.departed !== undefined && !item.departed) {
                item.departed = true;
                root.send("mobileWaitingDisappeared");
            }
            fadeOut.restart();
        }
        anchors.fill: parent
        // The leaving surface stays under the new one and takes no input.
        z: leaving ? 0 : 1
        enabled: !leaving
        Accessible.ignored: leaving
        active: surfaceName !== ""
        sourceComponent: surfaceName === "waitingForMobile" ? waitingPage : surfaceName === "browse" ? browsePage : startPage
        transform: Translate { id: rise }
        ParallelAnimation {
            id: fadeIn
            NumberAnimation {
                target: slot
                property: "opacity"
                to: 1
                duration: (root.reduceMotion ? root.fadeSeconds : root.animationSeconds) * 1000
                easing.type: root.reduceMotion ? Easing.Linear : Easing.OutCubic
            }
            NumberAnimation {
                target: rise
                property: "y"
                to: 0
                duration: root.animationSeconds * 1000
                easing.type: Easing.OutCubic
            }
        }
        NumberAnimation {
            id: fadeOut
            target: slot
            property: "opacity"
            to: 0
            duration: (root.reduceMotion ? root.fadeSeconds : root.animationSeconds) * 1000
            easing.type: root.reduceMotion ? Easing.Linear : Easing.OutCubic
            onStopped: if (slot.leaving && slot.opacity === 0)
                slot.surfaceName = ""
        }
    }
    Component {
        id: idleCommercialSurface
        Item {
            id: idle
            objectName: "home.idle"
            property int front: 0
            readonly property Item current: front === 0 ? first : second
            readonly property Item previous: front === 0 ? second : first
            Component.onCompleted: first.enter(root.idleSurface, false)
            Connections {
                target: root
                function onIdleSurfaceChanged() {
                    idle.previous.enter(root.idleSurface, true);
                    idle.current.leave();
                    idle.front = 1 - idle.front;
                }
            }
            IdleSurfaceSlot {
                id: first
                objectName: idle.front === 0 ? "home.surface" : "home.surface.leaving"
            }
            IdleSurfaceSlot {
                id: second
                objectName: idle.front === 1 ? "home.surface" : "home.surface.leaving"
            }
        }
    }

    Component {
        id: startPage
        Flickable {
            id: flick
            objectName: "home.start"
            contentWidth: width
            contentHeight: page.implicitHeight + 22 + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "home.start.scrollBar"
                policy: ScrollBar.AsNeeded
                // Only a bar that can scroll is there for a screen reader.
                Accessible.ignored: size >= 1
            }
            Component.onCompleted: {
                if (root.view)
                    root.view.playHomeEntrance();
                Qt.callLater(flick.focusCameFrom);
            }
            // Back from a page the keyboard lands on the task it was opened from, or on a
            // fresh home (after the first run) on the first task, when no control holds it:
            // the page it left took its focus along. A sheet or a layer keeps the keyboard.
            function focusCameFrom() {
                const holder = flick.Window.activeFocusItem;
                // A sheet or layer still over the page keeps the keys; one that has gone
                // leaves them on its own empty layer, which gives them up.
                const covered = root.sheetShown || root.layers.length > 0;
                for (let item = holder; covered && item; item = item.parent) {
                    if (item.objectName === "home.focusedSheet" || item.objectName.indexOf("home.layer.") === 0)
                        return;
                }
                if (holder && holder.activeFocusOnTab && holder.visible && holder.enabled)
                    return;
                if (root.heldByPopup(holder))
                    return;
                let control = root.cameFrom !== undefined ? root.controlOf(page, root.cameFrom, true) : null;
                // The row that opened the page is still disabled as the page leaves.
                if (control && !control.enabled) {
                    root.pendingFocus = control;
                    return;
                }
                if (!control && root.idleHome.share)
                    control = root.controlOf(page, root.idleHome.share.actionIdentifier);
                if (control)
                    control.forceActiveFocus(Qt.OtherFocusReason);
            }
            // A row the keyboard reaches above or below the visible part scrolls into view:
            // at the window's minimum size, under the support banner, the last ones lie past it.
            function reveal(item) {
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
            Connections {
                target: flick.Window.window
                function onActiveFocusItemChanged() { flick.reveal(flick.Window.activeFocusItem) }
            }

            // Where the window leaves the home less height than its tasks take at their
            // full size (about 600 with the row of another computer, 520 without), the
            // page draws tighter, so every task lies whole in the window without scrolling.
            readonly property bool compact: flick.height < (root.idleHome.anotherComputer ? 600 : 520)

            Column {
                id: page
                objectName: "home.start.column"
                y: flick.compact ? 12 : 22
                width: Math.min(800, flick.width - 72)
                x: (flick.width - width) / 2
                spacing: 10

                StudioEntrance {
                    index: 0
                    hidden: root.entranceHidden
                    visible: !flick.compact
                    width: 44
                    height: 7
                    Item {
                        Rectangle {
                            y: 2
                            width: 44
                            height: 5
                            radius: 3
                            color: StudioStyle.mint
                        }
                    }
                    Accessible.ignored: true
                }
                StudioEntrance {
                    index: 1
                    hidden: root.entranceHidden
                    width: page.width
                    Text {
                        objectName: "home.title"
                        text: root.idleHome.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: flick.compact ? 32 : 44
                        font.bold: true
                        font.letterSpacing: flick.compact ? -1 : -1.4
                        color: StudioStyle.hero
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                StudioEntrance {
                    index: 2
                    hidden: root.entranceHidden
                    width: page.width
                    height: summary.implicitHeight + (flick.compact ? 6 : 20)
                    Item {
                        Text {
                            id: summary
                            objectName: "home.summary"
                            width: parent.width
                            text: root.idleHome.summary || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 16
                            color: TessalyTokens.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text.length === 0
                        }
                    }
                }
                Column {
                    objectName: "home.tasks"
                    width: page.width
                    spacing: flick.compact ? 10 : 14

                    StudioEntrance {
                        readonly property var card: root.idleHome.share || ({})
                        index: 3
                        hidden: root.entranceHidden
                        width: parent.width
                        StudioTaskCard {
                            compact: flick.compact
                            symbol: parent.card.symbol || ""
                            title: parent.card.title || ""
                            detail: parent.card.detail || ""
                            actionTitle: parent.card.actionTitle || ""
                            actionIdentifier: parent.card.actionIdentifier
                            enabled: !!parent.card.enabled
                            onClicked: root.activate(parent.card.actionIdentifier)
                        }
                    }
                    StudioTaskLayout {
                        objectName: "home.tools"
                        width: parent.width
                        gap: 12
                        Repeater {
                            model: root.idleHome.tools || []
                            StudioEntrance {
                                required property var modelData
                                index: modelData.entranceIndex
                                hidden: root.entranceHidden
                                StudioTaskCard {
                                    compact: flick.compact
                                    symbol: parent.modelData.symbol
                                    title: parent.modelData.title
                                    detail: parent.modelData.detail
                                    actionTitle: parent.modelData.actionTitle
                                    actionIdentifier: parent.modelData.actionIdentifier
                                    enabled: parent.modelData.enabled
                                    onClicked: root.activate(parent.modelData.actionIdentifier)
                                }
                            }
                        }
                    }
                    HomeTaskRow {
                        readonly property var card: root.idleHome.anotherComputer || ({})
                        visible: !!root.idleHome.anotherComputer
                        width: parent.width
                        symbol: card.symbol || ""
                        tint: card.tint ? CommercialStyle[card.tint] : TessalyTokens.accent
                        tintSoft: card.tintSoft ? CommercialStyle[card.tintSoft] : TessalyTokens.accentSoft
                        title: card.title || ""
                        detail: card.detail || ""
                        actionTitle: card.actionTitle || ""
                        actionIdentifier: card.actionIdentifier
                        enabled: !!card.enabled
                        onClicked: root.activate(card.actionIdentifier)
                    }
                }
            }
        }
    }

    // The task the user started, waiting for a phone or tablet.
    Component {
        id: waitingPage
        HomeWaitingPage {
            // Set when its leaving began, which already said so.
            property bool departed: false
            page: root.waiting
            onBack: root.back()
            onAppeared: root.send("mobileWaitingAppeared")
            onDisappeared: if (!departed)
                root.send("mobileWaitingDisappeared")
        }
    }
    // The computers found nearby, with the way back.
    Component {
        id: browsePage
        HomeBrowsePage {
            page: root.browse
            onBack: root.back()
            onSearchAgain: root.send("searchAgain")
            onConnectTo: id => root.send("connect", id)
        }
    }

    // ---- The focused sheet over the stack, gated with it ----
    FocusedSheetLayer {
        id: sheetLayer
        objectName: "home.focusedSheet"
        // The root's own scrim dims behind it.
        scrimColor: "transparent"
        // Over the viewer only for the end confirmation its own menu raises.
        z: root.sheetOverViewer ? 5 : 3
        anchors.fill: parent
        anchors.topMargin: titleBand.height
        enabled: root.contentEnabled
        Accessible.ignored: !root.contentEnabled
        view: root.view
        identifier: {
            const layer = root.sheetShown ? root.layerOf(root.view.focusedSheet.kind) : null;
            return layer && layer.accessibilityIdentifier ? layer.accessibilityIdentifier : "";
        }
        reduceMotion: root.reduceMotion
        duration: root.rootValues.animationDuration === undefined ? 0.18 : root.rootValues.animationDuration
        fadeDuration: root.fadeSeconds
        // A sheet under the viewer keeps its keys to itself: the viewer takes them.
        covered: root.viewerShown && !root.sheetOverViewer
    }
    // The full-screen viewer over the whole home: title band, banner, page and sheets.
    HomeLayerSlot {
        id: viewerSlot
        kind: "clientFullscreenViewer"
        z: 4
        anchors.fill: parent
        // Part of the stack: gated with it while the settings window is presented.
        enabled: root.contentEnabled
        Accessible.ignored: !root.contentEnabled
        value: root.layerOf("clientFullscreenViewer")
        reduceMotion: root.reduceMotion
        duration: root.animationSeconds
        sheet: root.sheetComponents.clientFullscreenViewer || fullscreenViewer
    }
}
