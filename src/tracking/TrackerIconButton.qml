import QtQuick
import QtQuick.Controls
import TarvenHours

// A large round icon button of the Tracker tab. `label` is what a screen reader says; its press
// action clicks the button.
RoundButton {
    id: control
    property string iconName
    property color iconColor: "white"
    property string label

    implicitWidth: 84
    implicitHeight: 84
    flat: true
    contentItem: MaterialIcon {
        name: control.iconName
        size: 60
        color: control.iconColor
    }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: clicked()
}
