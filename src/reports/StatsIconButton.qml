import QtQuick
import QtQuick.Controls
import TarvenHours

// A round icon button of the Reports tab. `label` names the action for a screen reader (and shows as
// a tooltip); its press action clicks the button.
RoundButton {
    id: control
    property string iconName
    property color iconColor: "white"
    property string label

    implicitWidth: 48
    implicitHeight: 48
    flat: true
    contentItem: MaterialIcon {
        name: control.iconName
        size: 24
        color: control.enabled ? control.iconColor : Theme.dim
    }
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: label
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: clicked()
}
