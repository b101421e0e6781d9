import QtQuick
import Quandrel.Kit

Rectangle {
    implicitHeight: 1
    color: StudioStyle.border
}
