import QtQuick

// Placeholder until the screen is built.
Item {
    objectName: "timerScreen"
    Text {
        anchors.centerIn: parent
        text: "TimerScreen"
        color: "white"
    }
}
