import QtQuick
import Quandrel.Kit

// A card's action bar across the full width: primary and secondary at the leading
// edge, details at the trailing edge; one, two or three rows as the width allows.
CardActionsLayout {
    gap: 12
    width: parent ? parent.width : implicitWidth
}
