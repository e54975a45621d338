pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TarvenHours

// One work log on the History tab: project, "MMM d • HH:MM hours", and a delete button.
Rectangle {
    id: card
    objectName: "historyCard"

    required property int index
    required property string projectName
    required property string detail
    required property string logId

    signal tapped()
    signal deleteClicked()

    implicitHeight: 72
    radius: 10
    color: Theme.panel
    Accessible.role: Accessible.Button
    Accessible.name: projectName + " " + detail
    Accessible.onPressAction: tapped()

    MouseArea {
        anchors.fill: parent
        onClicked: card.tapped()
    }

    Column {
        anchors.left: parent.left
        anchors.right: deleteButton.left
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Label {
            objectName: "projectLabel"
            width: parent.width
            text: card.projectName
            color: "white"
            font.pixelSize: 17
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            objectName: "detailLabel"
            width: parent.width
            text: card.detail
            color: Theme.lightGrey
            font.pixelSize: 14
            elide: Text.ElideRight
        }
    }

    RoundButton {
        id: deleteButton
        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        contentItem: MaterialIcon {
            name: "delete"
            size: 24
            color: Theme.red
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Delete"
        Accessible.onPressAction: clicked()
        onClicked: card.deleteClicked()
    }
}
