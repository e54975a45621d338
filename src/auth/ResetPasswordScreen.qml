import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "resetPasswordScreen"
    Text {
        anchors.centerIn: parent
        text: "ResetPasswordScreen"
        color: "white"
    }
}
