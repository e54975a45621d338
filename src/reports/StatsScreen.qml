import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "statsScreen"
    Text {
        anchors.centerIn: parent
        text: "StatsScreen"
        color: "white"
    }
}
