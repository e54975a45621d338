import QtQuick

// One glyph of the Material Icons font, chosen by its ligature name ("bolt", "history", ...).
Text {
    property string name
    property real size: 24

    text: name
    font.family: Theme.iconFont
    font.pixelSize: size
    color: "white"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
