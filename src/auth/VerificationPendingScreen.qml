import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "verificationPendingScreen"
    Text {
        anchors.centerIn: parent
        text: "VerificationPendingScreen"
        color: "white"
    }
}
