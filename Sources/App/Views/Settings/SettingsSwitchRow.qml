import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// A switch with a title and a caption line on its left, filling the row. It only
// reports the wanted value; the page shows what the model stored.
Item {
    id: row

    property string title
    property string caption
    property bool checked: false
    property bool captionIsError: false
    // Why the switch cannot be changed, read with it while it is disabled (the caption
    // when there is none).
    property string disabledReason: ""
    property real verticalPadding: 9
    signal toggled(bool wanted)

    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 2 * verticalPadding

    Column {
        id: texts
        y: row.verticalPadding
        width: row.width - toggle.width - 12
        spacing: 3
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.captionIsError ? TessalyTokens.danger : TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: TessalyTokens.fontSize.caption
            Accessible.ignored: true
        }
    }
    SettingsSwitch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.enabled
        Accessible.name: row.title
        Accessible.description: !row.enabled && row.disabledReason.length > 0
                                ? row.disabledReason + (row.caption.length > 0 ? " " + row.caption : "")
                                : row.caption
        onToggled: {
            const wanted = checked
            // The model's stored value comes back through `row.checked`.
            checked = Qt.binding(function() { return row.checked })
            row.toggled(wanted)
        }
    }
}
