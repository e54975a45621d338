import QtQuick
import QtQuick.Controls

// Shown until the session check has answered.
Item {
    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
