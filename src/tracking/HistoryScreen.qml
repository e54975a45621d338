import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "historyScreen"
    Text {
        anchors.centerIn: parent
        text: "HistoryScreen"
        color: "white"
    }
}
