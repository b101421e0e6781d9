import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The first-run flow (least form): the analytics question, then a way into the
// application; the flow itself decides the step.
Rectangle {
    id: root

    property var firstRun: ({})
    property var texts: ({})

    signal consentChosen(bool share)
    signal finished()

    objectName: "firstRun"
    color: TessalyTokens.soft

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 560)
        spacing: 18

        MacAppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.firstRun.phase === "consent" ? (root.texts.firstRunConsentTitle || "")
                                                    : (root.texts.homeTitle || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.bold: true
            color: TessalyTokens.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.firstRun.phase === "consent" ? (root.texts.firstRunConsentLede || "")
                                                    : (root.texts.homeSummary || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: TessalyTokens.muted
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            visible: root.firstRun.phase === "consent"
            Button {
                leftPadding: 20
                rightPadding: 20
                topPadding: 9
                bottomPadding: 9
                font.pixelSize: 14
                objectName: "firstRun.consent.noShare"
                text: root.texts.firstRunConsentNoShare || ""
                Accessible.name: text
                onClicked: root.consentChosen(false)
            }
            Button {
                leftPadding: 20
                rightPadding: 20
                topPadding: 9
                bottomPadding: 9
                font.pixelSize: 14
                objectName: "firstRun.consent.share"
                text: root.texts.firstRunConsentShare || ""
                highlighted: true
                Accessible.name: text
                onClicked: root.consentChosen(true)
            }
        }
        Button {
            leftPadding: 20
            rightPadding: 20
            topPadding: 9
            bottomPadding: 9
            font.pixelSize: 14
            objectName: "firstRun.start"
            Layout.alignment: Qt.AlignHCenter
            visible: root.firstRun.phase === "tutorial"
            text: root.texts.firstRunStart || ""
            highlighted: true
            Accessible.name: text
            onClicked: root.finished()
        }
    }
}
