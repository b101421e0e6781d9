import QtQuick
import Quandrel.Kit

// The application's icon: two device outlines over the brand gradient, drawn from
// the one description the window, tray and installed icons share.
AppIconItem {
    Accessible.ignored: true
}
