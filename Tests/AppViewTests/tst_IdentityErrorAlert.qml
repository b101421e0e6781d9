import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "IdentityErrorAlert"
    width: 900
    height: 620
    when: windowShown
    visible: true

    Component {
        id: alertComponent
        IdentityErrorAlert {
            width: 900
            height: 620
            title: "Zorvalis could not prepare this computer"
            message: "<b>keychain</b> unavailable"
            quitTitle: "Quit"
        }
    }

    SignalSpy {
        id: quitSpy
        signalName: "quitRequested"
    }

    function test_itsOnlyButtonQuitsAndTheMessageIsPlain() {
        const alert = createTemporaryObject(alertComponent, testCase, { shown: true })
        quitSpy.target = alert
        const message = findChild(alert, "identityErrorAlert.message")
        compare(message.textFormat, Text.PlainText)
        compare(message.text, "<b>keychain</b> unavailable")
        const quit = findChild(alert, "identityErrorAlert.quit")
        verify(quit.visible)
        mouseClick(quit)
        compare(quitSpy.count, 1)
        // Nothing dismisses it but the error going away.
        verify(alert.visible)
        alert.shown = false
        verify(!alert.visible)
    }
}
