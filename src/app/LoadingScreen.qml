import QtQuick
import QtQuick.Controls

// Shown until the session check has answered.
Item {
    objectName: "loadingScreen"
    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
