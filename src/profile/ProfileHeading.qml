import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvenHours

// A section heading of the Profile tab.
Label {
    Layout.topMargin: 10
    color: Theme.accent
    font.pixelSize: 14
    font.bold: true
    font.letterSpacing: 1.5
}
