import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "SettingsPrivacyPage"
    width: 600
    height: 600
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    // The page's bridge as QML sees it: the store answers what `holds` says.
    Component {
        id: pageStub
        QtObject {
            property bool holds: false
            property bool collecting: false
            property int refreshes: 0
            property var opened: []
            readonly property var values: ({ analyticsTitle: "Usage analytics",
                allowLabel: "Share optional usage analytics", detail: "Off by default.",
                analyticsOptIn: holds,
                inactiveCaption: holds && !collecting ? "Collection is inactive." : undefined,
                privacyTitle: "Privacy & Data",
                policy: { identifier: "settings.privacy.policy", title: "Privacy Policy", address: "https://a/privacy" },
                providerUses: { identifier: "settings.privacy.provider", title: "How the provider uses data",
                                address: "https://b/" } })
            property bool refuses: false
            function refresh() { refreshes += 1 }
            function setAnalyticsOptIn(optIn) { if (!refuses) holds = optIn }
            function openLink(name) { opened = opened.concat([name]); return true }
        }
    }
    Component {
        id: pageComponent
        SettingsPrivacyPage {
            width: 560
        }
    }

    function test_switchShowsTheReadBackAndTheInactiveCaption() {
        const stub = createTemporaryObject(pageStub, testCase)
        const page = createTemporaryObject(pageComponent, testCase, { page: stub })
        verify(stub.refreshes >= 1)
        const toggle = findChild(page, "settings.usage-analytics.toggle")
        const inactive = findChild(page, "settings.privacy.inactive")
        verify(!toggle.checked)
        verify(!inactive.visible)
        mouseClick(toggle)
        verify(toggle.checked)
        verify(inactive.visible)
        stub.collecting = true
        verify(!inactive.visible)
        mouseClick(toggle)
        verify(!toggle.checked)
        // A store that does not hold: the switch goes back to what is held.
        stub.refuses = true
        mouseClick(toggle)
        verify(!toggle.checked)
        stub.refuses = false
        stub.holds = true
        verify(toggle.checked)
    }

    // A build with no analytics service: its one line, no switch to click.
    Component {
        id: noServiceStub
        QtObject {
            readonly property var values: ({ analyticsTitle: "Usage analytics", allowLabel: "",
                detail: "This build sends no usage analytics.", analyticsOffered: false, analyticsOptIn: false,
                inactiveCaption: undefined, privacyTitle: "Privacy & Data",
                policy: { identifier: "settings.privacy.policy", title: "Privacy Policy", address: "https://a/privacy" },
                providerUses: { identifier: "settings.privacy.provider", title: "How the provider uses data",
                                address: "https://b/" } })
            function refresh() {}
            function setAnalyticsOptIn(optIn) { fail("a build without a service was asked to store " + optIn) }
            function openLink(name) { return true }
        }
    }

    function test_aBuildWithoutAServiceShowsItsLineAndNoSwitch() {
        const stub = createTemporaryObject(noServiceStub, testCase)
        const page = createTemporaryObject(pageComponent, testCase, { page: stub })
        const toggle = findChild(page, "settings.usage-analytics.toggle")
        verify(!toggle.visible)
        const detail = findChild(page, "settings.privacy.detail")
        verify(detail.visible)
        compare(detail.text, "This build sends no usage analytics.")
        compare(detail.lineCount, 1)
    }

    function test_linksOpenTheirAddresses() {
        const stub = createTemporaryObject(pageStub, testCase)
        const page = createTemporaryObject(pageComponent, testCase, { page: stub })
        mouseClick(findChild(page, "settings.privacy.policy"))
        mouseClick(findChild(page, "settings.privacy.provider"))
        compare(stub.opened, ["policy", "providerUses"])
    }
}
