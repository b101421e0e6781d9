import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "SettingsView"
    width: 760
    height: 480
    when: windowShown
    visible: true

    readonly property var sectionRows: [
        { section: "application", title: "App", icon: "settingsApp", ink: "settingsAppInk", soft: "settingsAppSoft",
          identifier: "settings.nav.application" },
        { section: "devices", title: "Devices", icon: "settingsDevices", ink: "settingsDevicesInk",
          soft: "settingsDevicesSoft", identifier: "settings.nav.devices" },
        { section: "display", title: "Display & Control", icon: "settingsDisplay", ink: "settingsDisplayInk",
          soft: "settingsDisplaySoft", identifier: "settings.nav.display-control" },
        { section: "sharing", title: "Files & Clipboard", icon: "settingsSharing", ink: "settingsSharingInk",
          soft: "settingsSharingSoft", identifier: "settings.nav.files-clipboard" },
        { section: "privacy", title: "Privacy & Data", icon: "settingsPrivacy", ink: "settingsPrivacyInk",
          soft: "settingsPrivacySoft", identifier: "settings.nav.privacy" }]

    function valuesFor(selection, inert, removal) {
        return {
            inert: inert, selection: selection, sectionTitle: selection, sectionSummary: "Summary",
            sections: sectionRows.map(row => Object.assign({ selected: row.section === selection }, row)),
            application: { launchAtLoginOn: false, launchDetail: "Off.", launchDetailIsError: false,
                showsLoginItemsButton: false, closeBackgroundDetail: "c", version: "1.0 (1)", checkForUpdatesEnabled: true, updateStatus: "Idle",
                availableVersion: "", showsDownloads: false, lastCheckedLine: "Last checked: ",
                screenPermission: { title: "Share Screen", allowed: false, statusWord: "Not allowed", purpose: "p",
                                    howTo: "h", buttonTitle: "Allow" },
                controlPermission: { title: "Remote Control", allowed: true, statusWord: "Allowed", purpose: "p",
                                     howTo: "h", buttonTitle: "" },
                supportCasesFailure: "" },
            camera: { refreshing: false, stateWord: "Ready", stateIsReady: true, purpose: "p", detail: "d",
                      showsEnable: false, showsOpenSettings: false, showsCheckAgain: false },
            devices: { deviceName: "Studio", abbreviatedIdentity: "mac-0123abcd\u2026", discoverable: true,
                       showsEmptyState: false,
                       devices: [ { deviceID: "d-1", name: "Phone", symbol: "smartphone",
                                    platformLabel: "Android · Paired", deviceIDLine: "Device ID \u2026d-1",
                                    leadingDivider: false } ] },
            removal: removal ? { title: "Remove this paired device?", message: "m", actionTitle: "Remove Phone",
                                 cancelTitle: "Cancel" } : {},
            display: { clientVariant: false, frameRates: [], resolutions: [], cardsLocked: false,
                       allowControlRequests: true, clientMode: "", clientResolution: "", clientFrameRate: "" },
            files: { confirmIncomingFiles: true, receivedFiles: "Downloads / Quandrel", showsReset: false,
                     changeEnabled: true, resetEnabled: true, showsBusyNote: false, message: "" }
        }
    }

    // The bridge as the surface sees it: it records every call; selecting and
    // cancelling change the values the way the bridge's view state does.
    Component {
        id: stubComponent
        QtObject {
            property string title: "Settings"
            // Every text is its own name.
            property var texts: new Proxy({}, { get: (target, name) => String(name) })
            property var values: testCase.valuesFor("application", false, false)
            property var calls: []
            function record(call) { calls = calls.concat([call]) }
            function shown() { record("shown") }
            function select(section) {
                record("select:" + section)
                values = testCase.valuesFor(section, values.inert, values.removal.title !== undefined)
            }
            function close() { record("close") }
            function cancel() {
                record("cancel")
                if (values.removal.title !== undefined)
                    values = testCase.valuesFor(values.selection, values.inert, false)
            }
            function perform(action, argument) {
                record(action)
                if (action === "selectFrameRate" || action === "selectResolution") {
                    record(action + ":" + argument)
                    const next = testCase.valuesFor(values.selection, values.inert, false)
                    next.display = testCase.displayWith(action === "selectFrameRate" ? argument : selectedRate(),
                                                        action === "selectResolution" ? argument : selectedWidth())
                    values = next
                }
            }
            function selectedRate() { return values.display.frameRates.filter(r => r.selected).map(r => r.value)[0] }
            function selectedWidth() { return values.display.resolutions.filter(r => r.selected).map(r => r.value)[0] }
        }
    }

    // The Display & Control page as the bridge hands it over, with its choices.
    function displayWith(rate, width) {
        return { clientVariant: false, cardsLocked: false, allowControlRequests: true,
                 clientMode: "", clientResolution: "", clientFrameRate: "",
                 frameRates: [30, 60].map(v => ({ title: v + " FPS", detail: v === 30 ? "Balanced" : "Smoother",
                                                  selected: v === rate, value: v, identifier: null })),
                 resolutions: [1280, 1920].map(v => ({ title: String(v), detail: null, selected: v === width,
                                                       value: v, identifier: "settings.extendResolution." + v })) }
    }

    Component {
        id: surfaceComponent
        SettingsView { width: 760; height: 480 }
    }

    function make(values) {
        // Outlives the surface, which reads it until it is gone.
        const stub = stubComponent.createObject(testCase)
        if (values)
            stub.values = values
        const surface = createTemporaryObject(surfaceComponent, testCase, { view: stub })
        waitForRendering(surface)
        return { stub: stub, surface: surface }
    }

    function test_aSidebarClickShowsItsPage() {
        const made = make()
        verify(findChild(made.surface, "settings.page.application"))
        const rows = [["settings.nav.devices", "settings.page.devices"],
                      ["settings.nav.display-control", "settings.page.display"],
                      ["settings.nav.files-clipboard", "settings.page.sharing"],
                      ["settings.nav.privacy", "settings.page.privacy"],
                      ["settings.nav.application", "settings.page.application"]]
        for (const [row, page] of rows) {
            mouseClick(findChild(made.surface, row))
            tryVerify(() => findChild(made.surface, page) !== null, 5000, page)
        }
        compare(made.stub.calls, ["select:devices", "select:display", "select:sharing", "select:privacy",
                                  "select:application"])
    }

    function test_escapeWithTheRemovalDialogOpenClosesOnlyTheDialog() {
        const made = make(valuesFor("devices", false, true))
        const dialog = findChild(made.surface, "settings.removalDialog")
        verify(dialog.visible)
        made.surface.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(made.stub.calls, ["cancel"])
        verify(!dialog.visible)
        verify(findChild(made.surface, "settings.page.devices"))
        keyClick(Qt.Key_Escape)
        compare(made.stub.calls, ["cancel", "cancel"])
    }

    function test_whileQuittingClicksChangeNothing() {
        const made = make(valuesFor("application", true, false))
        verify(!made.surface.enabled)
        mouseClick(findChild(made.surface, "settings.nav.devices"))
        mouseClick(findChild(made.surface, "settings.close"))
        mouseClick(findChild(made.surface, "settings.beta-support.cases"))
        keyClick(Qt.Key_Escape)
        compare(made.stub.calls, [])
        verify(findChild(made.surface, "settings.page.application"))
    }

    // Every card of the page is chosen by a click, by Space and by Return; the keyboard
    // stays on the chosen card although the cards come anew with each choice.
    function test_everyDisplayCardIsChosenByClickAndByKey() {
        const values = valuesFor("display", false, false)
        values.display = displayWith(60, 1920)
        const made = make(values)
        const cards = [["settings.frameRate.30", "selectFrameRate:30"], ["settings.frameRate.60", "selectFrameRate:60"],
                       ["settings.extendResolution.1280", "selectResolution:1280"],
                       ["settings.extendResolution.1920", "selectResolution:1920"]]
        for (const [name, call] of cards) {
            for (const how of ["click", "space", "return"]) {
                made.stub.calls = []
                // From the other card of its row, so that each choice changes something.
                const other = cards.find(c => c[0] !== name && c[1].split(":")[0] === call.split(":")[0])
                mouseClick(findChild(made.surface, other[0]))
                made.stub.calls = []
                const card = findChild(made.surface, name)
                verify(card, name)
                if (how === "click") {
                    mouseClick(card)
                } else {
                    card.forceActiveFocus(Qt.TabFocusReason)
                    keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
                }
                verify(made.stub.calls.indexOf(call) >= 0, name + " by " + how + ": " + made.stub.calls)
                const chosen = findChild(made.surface, name)
                tryVerify(() => chosen.checked, 2000, name + " drawn chosen")
                if (how !== "click")
                    tryVerify(() => findChild(made.surface, name).activeFocus, 2000, name + " keeps the keyboard")
            }
        }
    }

    // The window opens with the keyboard on its selected section.
    function test_theSelectedSectionHasTheKeyboardWhenOpened() {
        const made = make(valuesFor("devices", false, false))
        tryVerify(() => findChild(made.surface, "settings.nav.devices").activeFocus, 2000)
    }

    function test_theCloseButtonAsksTheViewToClose() {
        const made = make()
        mouseClick(findChild(made.surface, "settings.close"))
        compare(made.stub.calls, ["close"])
    }
}
