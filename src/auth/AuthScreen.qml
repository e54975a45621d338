import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "authScreen"
    Text {
        anchors.centerIn: parent
        text: "AuthScreen"
        color: "white"
    }
}
