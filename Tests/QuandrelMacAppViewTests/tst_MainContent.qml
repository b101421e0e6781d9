import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "MacMainContentView"
    width: 900
    height: 620
    when: windowShown
    visible: true

    Component {
        id: contentComponent
        MacMainContentView {
            width: 900
            height: 620
            texts: ({ appName: "Zorvalis", homeTitle: "Bring your devices together." })
        }
    }

    Component {
        id: reference
        Text { font.pixelSize: 22; font.weight: Font.DemiBold }
    }

    function test_contentIsDisabledWhileTerminating() {
        const view = createTemporaryObject(contentComponent, testCase, { terminationPending: true })
        verify(!view.enabled)
        view.terminationPending = false
        verify(view.enabled)
    }

    function test_modelTextIsShownLiterally() {
        const view = createTemporaryObject(contentComponent, testCase,
                                           { home: { localName: "<b>x</b>", statusTitle: "<i>y</i>" } })
        const name = findChild(view, "home.localName")
        verify(name)
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "<b>x</b>")
        // Drawn with its tags: wider than the bare letter would be.
        const bare = createTemporaryObject(reference, testCase, { text: "x" })
        verify(name.implicitWidth > bare.implicitWidth * 3)
        compare(findChild(view, "home.statusTitle").textFormat, Text.PlainText)
    }

    function test_pageFollowsTheChoiceBothWays() {
        const view = createTemporaryObject(contentComponent, testCase, { page: "firstRun",
                                           firstRun: { phase: "consent" } })
        verify(findChild(view, "firstRun"))
        view.page = "home"
        verify(findChild(view, "home"))
        tryVerify(() => !findChild(view, "firstRun"))
        view.page = "firstRun"
        verify(findChild(view, "firstRun"))
    }

    function test_homeShowsTheApplicationAndThisComputer() {
        const view = createTemporaryObject(contentComponent, testCase, {
            home: { statusTitle: "Ready", localName: "Studio PC", availability: "Connectable" } })
        compare(findChild(view, "home.appName").text, "Zorvalis")
        compare(findChild(view, "home.localName").text, "Studio PC")
        compare(findChild(view, "home.availability").text, "Connectable")
    }
}
