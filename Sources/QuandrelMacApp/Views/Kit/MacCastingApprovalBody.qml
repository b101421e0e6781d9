import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// Around the approval content: as tall as the content up to `maxHeight`,
// scrolling beyond it. The height starts at 300 and follows the content from
// the first layout on.
ScrollView {
    id: body

    property real maxHeight: 290
    property real measuredHeight: 300
    default property alias content: column.data
    readonly property bool scrolls: measuredHeight > maxHeight

    objectName: "casting.approvalBody"
    implicitHeight: Math.min(Math.max(measuredHeight, 1), maxHeight)
    height: implicitHeight
    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

    Column {
        id: column
        width: body.availableWidth
        onImplicitHeightChanged: body.measuredHeight = implicitHeight
        Component.onCompleted: body.measuredHeight = implicitHeight
    }
}
