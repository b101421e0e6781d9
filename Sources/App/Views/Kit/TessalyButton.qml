import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// The shared button look: a rounded rectangle in the colours of its role, darker
// while pressed, faded while disabled. The whole rounded area takes clicks.
T.AbstractButton {
    id: button

    property string role: "primary"
    property real minimumHeight: 40
    property bool fillsWidth: false
    property int weight: Font.DemiBold
    property real labelPixelSize: TessalyTokens.fontSize.label
    property int labelAlignment: Text.AlignHCenter
    // Why the button cannot be pressed now, read with it while it is disabled.
    property string disabledReason: ""

    readonly property var look: TessalyKit.buttonLook(role, minimumHeight, fillsWidth, enabled, down,
                                                      TessalyTokens.dark)

    // The height the button takes at a width (its label wraps when it keeps its ideal height).
    function heightForWidth(width) {
        if (!look.labelKeepsIdealHeight)
            return implicitHeight
        measure.width = Math.max(0, width - 2 * look.horizontalPadding)
        return Math.max(minimumHeight, measure.contentHeight + 2 * look.verticalPadding)
    }

    // The label's implicit size already holds its padding.
    implicitWidth: label.implicitWidth
    implicitHeight: Math.max(minimumHeight, label.implicitHeight)
    opacity: look.opacity
    focusPolicy: Qt.StrongFocus
    hoverEnabled: false
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: enabled ? "" : disabledReason
    containmentMask: TessalyRoundedMask {
        target: button
        radius: button.look.cornerRadius
    }

    TessalyFocusMark { cornerRadius: button.look.cornerRadius }

    background: Rectangle {
        color: button.look.fill
        radius: button.look.cornerRadius
        border.width: button.look.borderWidth
        border.color: button.look.border
    }

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        color: button.look.text
        font.family: TessalyKit.fontFamily
        font.pixelSize: button.labelPixelSize
        font.weight: button.weight
        horizontalAlignment: button.labelAlignment
        verticalAlignment: Text.AlignVCenter
        // A word longer than the line breaks as well, rather than run out of the button.
        wrapMode: button.look.labelKeepsIdealHeight ? Text.Wrap : Text.NoWrap
        elide: button.look.labelKeepsIdealHeight ? Text.ElideNone : Text.ElideRight
        leftPadding: button.look.horizontalPadding
        rightPadding: button.look.horizontalPadding
        topPadding: button.look.verticalPadding
        bottomPadding: button.look.verticalPadding
    }
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0

    Text {
        id: measure
        visible: false
        text: button.text
        textFormat: Text.PlainText
        font: label.font
        wrapMode: Text.Wrap
    }
}
