import QtQuick
import QtQuick.Controls
import TarvenHours

// The message bar at the bottom of the window; shows MessageBar's text in the colour of its kind.
Rectangle {
    id: bar
    objectName: "messageBar"

    readonly property string text: MessageBar.text
    readonly property bool dark: MessageBar.kind === MessageBar.Error
                                 || MessageBar.kind === MessageBar.Information
                                 || MessageBar.kind === MessageBar.Success

    visible: opacity > 0
    opacity: MessageBar.shown ? 1 : 0
    implicitHeight: Math.max(48, message.implicitHeight + 28)
    radius: 4
    color: {
        switch (MessageBar.kind) {
        case MessageBar.Error: return Theme.error
        case MessageBar.Information: return Theme.information
        case MessageBar.Success: return Theme.success
        case MessageBar.Registration: return Theme.accent
        default: return Theme.neutralMessage
        }
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: MessageBar.text

    Behavior on opacity {
        NumberAnimation { duration: 150 }
    }

    Label {
        id: message
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: MessageBar.text
        color: bar.dark ? "white" : "black"
        font.pixelSize: 14
        Accessible.ignored: true
    }
}
