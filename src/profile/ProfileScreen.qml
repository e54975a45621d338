import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "profileScreen"
    Text {
        anchors.centerIn: parent
        text: "ProfileScreen"
        color: "white"
    }
}
