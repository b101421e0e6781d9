import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// Around the approval content (given in `contentData`): as tall as the content up
// to `maxHeight`, scrolling beyond it. The height starts at 300 and follows the
// content from the first layout on.
Item {
    id: body

    property real maxHeight: 290
    property real measuredHeight: 300
    property alias contentData: column.data
    readonly property bool scrolls: measuredHeight > maxHeight

    objectName: "casting.approvalBody"
    implicitHeight: Math.min(Math.max(measuredHeight, 1), maxHeight)
    height: implicitHeight

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: body.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: body.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            // Beside the scroll bar, not under it. Narrower content is only taller,
            // so the body keeps scrolling once it does.
            width: flick.width - (body.scrolls ? scrollBar.width + 4 : 0)
            onImplicitHeightChanged: body.measuredHeight = implicitHeight
            Component.onCompleted: body.measuredHeight = implicitHeight
        }
    }
}
