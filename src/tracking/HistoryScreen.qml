pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TarvenHours

// The History tab: every work log of the store as a card, in the store's order. Only the cards in
// view exist (the list reuses them while scrolling).
Item {
    id: screen
    objectName: "historyScreen"

    // A card was tapped: the edit dialog for that record opens.
    signal editRequested(int row, string logId)

    onEditRequested: (row, logId) => TrackingDialogs.editLog(screen, Controllers.workLogs, row, logId)

    HistoryModel {
        id: history
        store: Controllers.workLogs
    }

    Rectangle {
        id: titleBar
        objectName: "historyTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Theme.background

        Image {
            id: logo
            objectName: "historyLogo"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 32
            fillMode: Image.PreserveAspectFit
            source: "qrc:/assets/logo.png"
            visible: status === Image.Ready
            Accessible.ignored: true
        }
        MaterialIcon {
            objectName: "historyFallbackIcon"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "history"
            size: 30
            color: Theme.accent
            visible: !logo.visible
        }
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 12 + (logo.visible ? logo.width : 30) + 14
            anchors.verticalCenter: parent.verticalCenter
            text: "HISTORY"
            color: Theme.accent
            font.pixelSize: 22
            font.bold: true
            font.letterSpacing: 2
        }
    }

    BusyIndicator {
        objectName: "historyProgress"
        anchors.centerIn: listArea
        visible: history.showProgress
        running: visible
    }

    Item {
        id: listArea
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ListView {
            id: list
            objectName: "historyList"
            anchors.fill: parent
            visible: !history.showProgress
            clip: true
            model: history
            reuseItems: true
            spacing: 8
            topMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: HistoryCard {
                width: ListView.view.width - 20
                x: 10
                onTapped: screen.editRequested(index, logId)
                onDeleteClicked: history.deleteLog(index)
            }
        }
    }
}
