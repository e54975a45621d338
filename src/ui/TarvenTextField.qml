import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A single-line text field with an outlined frame and a floating label: the label sits inside the
// frame while the field is empty and unfocused, and rides on the top edge otherwise. Its accessible
// name is the label (password fields lose theirs otherwise).
TextField {
    id: field

    property string label
    // Behind the floating label, so that it cuts the frame: the colour of the surface below the field.
    property color surfaceColor: Theme.background

    readonly property bool labelRaised: activeFocus || text.length > 0

    implicitHeight: 56
    leftPadding: 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 16
    verticalAlignment: TextInput.AlignVCenter
    color: "white"
    selectionColor: Theme.accent
    selectedTextColor: "black"
    selectByMouse: true
    passwordCharacter: "•"
    font.pixelSize: 16

    Accessible.name: label

    background: Rectangle {
        implicitWidth: 280
        implicitHeight: 56
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.accent : (field.hovered ? "white" : Theme.dim)
    }

    Rectangle {
        x: 12
        y: field.labelRaised ? -height / 2 : (field.height - height) / 2
        width: floatingLabel.implicitWidth + 8
        height: floatingLabel.implicitHeight
        color: field.labelRaised ? field.surfaceColor : "transparent"

        Behavior on y {
            NumberAnimation { duration: 120 }
        }

        Text {
            id: floatingLabel
            anchors.centerIn: parent
            text: field.label
            font.pixelSize: field.labelRaised ? 12 : 16
            color: field.activeFocus ? Theme.accent : Theme.dim
            Accessible.ignored: true
        }
    }
}
