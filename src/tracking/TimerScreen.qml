pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import TarvenHours
import QtQuick.Controls.Material

// The Tracker tab: the work clock and the break clock of the shared TimerController, with play,
// coffee and stop. The whole column shrinks as one block when the window is too small; it never
// scrolls.
Item {
    id: screen
    objectName: "timerScreen"

    // Stop was pressed (the finish dialog has opened).
    signal finishRequested()
    // The manual entry button was pressed (the dialog for a new entry has opened).
    signal manualEntryRequested()

    readonly property TimerController timer: Controllers.timer

    // The finish dialog's inputs that are kept while this tab stays on screen live in its model.
    FinishSessionModel {
        id: finishModel
        objectName: "finishModel"
        store: Controllers.workLogs
        timer: Controllers.timer
    }

    FinishSessionDialog {
        id: finishDialog
        model: finishModel
    }

    Column {
        id: column
        objectName: "trackerColumn"
        anchors.centerIn: parent
        spacing: 22
        // Scale down (never up) so that the column fits the tab as a whole.
        scale: Math.min(1, screen.width / Math.max(1, implicitWidth), screen.height / Math.max(1, implicitHeight + 32))

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TRACKING HOURS"
            color: Theme.accent
            font.pixelSize: 30
            font.bold: true
            font.letterSpacing: 2
        }

        Image {
            id: logo
            objectName: "trackerLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/logo.png"
            height: 40
            fillMode: Image.PreserveAspectFit
            visible: status === Image.Ready
            Accessible.ignored: true
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6

            Label {
                objectName: "statusLine"
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.timer.onBreak ? "COFFEE BREAK ACTIVE" : "SESSION ACTIVE"
                color: screen.timer.onBreak ? Theme.orange : Theme.green
                font.pixelSize: 16
                font.bold: true
                font.letterSpacing: 1.5
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "coffee"
                    size: 18
                    color: Theme.orange
                }
                Label {
                    objectName: "breakText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Total Break: " + screen.timer.bTime
                    color: Theme.orange
                    font.family: "monospace"
                    font.pixelSize: 16
                }
            }
        }

        Rectangle {
            objectName: "clockBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(screen.width * 0.9, 500)
            height: 120
            radius: 20
            color: "transparent"
            border.width: 3
            border.color: screen.timer.onBreak ? Theme.orange : Theme.accent

            Text {
                objectName: "workClock"
                anchors.fill: parent
                anchors.margins: 16
                text: screen.timer.time
                color: screen.timer.onBreak ? Qt.rgba(1, 1, 1, 0.24) : "white"
                font.family: "monospace"
                font.bold: true
                font.pixelSize: 72
                fontSizeMode: Text.Fit
                minimumPixelSize: 8
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28

            TrackerIconButton {
                objectName: "playButton"
                iconName: "play_arrow"
                iconColor: Theme.green
                label: "Start or pause"
                onClicked: screen.timer.toggle()
            }
            TrackerIconButton {
                objectName: "coffeeButton"
                iconName: "coffee"
                iconColor: screen.timer.onBreak ? "white" : Theme.orange
                label: "Coffee break"
                onClicked: screen.timer.pause()
            }
            TrackerIconButton {
                objectName: "stopButton"
                iconName: "stop"
                iconColor: Theme.red
                label: "Stop"
                onClicked: {
                    finishModel.open()
                    finishDialog.open()
                    screen.finishRequested()
                }
            }
        }

        TarvenButton {
            id: manualButton
            objectName: "manualEntryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "MANUAL ENTRY (24h)"
            Material.background: Theme.panel
            Material.foreground: Theme.accent
            Material.elevation: 4
            leftPadding: 20
            rightPadding: 20
            contentItem: Row {
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "calendar_today"
                    size: 20
                    color: Theme.accent
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: manualButton.text
                    color: Theme.accent
                    font.bold: true
                    font.letterSpacing: 1
                }
            }
            onClicked: {
                TrackingDialogs.showManual(screen)
                screen.manualEntryRequested()
            }
        }
    }
}
