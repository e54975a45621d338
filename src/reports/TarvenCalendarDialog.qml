pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TarvenHours

// A modal dialog for picking a range of days on a month grid with week numbers. It opens on the
// current month with nothing picked; SELECT yields the range (rangeChosen), CANCEL or any other way
// of closing yields nothing.
Dialog {
    id: dialog

    // The picked range is in `calendar` (its first and last day).
    signal rangeChosen(CalendarModel calendar)

    readonly property CalendarModel calendar: cal
    // The "Year" dialog opened from the month title.
    readonly property alias yearPicker: yearDialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 10
    topPadding: 10
    bottomPadding: 10
    width: 280 + leftPadding + rightPadding
    Material.background: Theme.panel
    // The style's dimmer animates its opacity, and Qt 6.4 crashes when a window is destroyed while a
    // popup with such a dimmer is open; a plain dimmer looks the same without the fade.
    Overlay.modal: Rectangle { color: "#80000000" }

    onAboutToShow: cal.reset()

    CalendarModel {
        id: cal
        objectName: "calendarModel"
    }

    contentItem: Column {
        width: 280
        spacing: 6

        Item {
            width: 280
            height: 48

            StatsIconButton {
                objectName: "previousMonthButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                iconName: "chevron_left"
                label: "Previous month"
                onClicked: cal.previousMonth()
            }
            TarvenButton {
                id: titleButton
                objectName: "monthTitleButton"
                anchors.centerIn: parent
                flat: true
                text: cal.title
                contentItem: Label {
                    text: titleButton.text
                    color: Theme.accent
                    font.bold: true
                    font.pixelSize: 15
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: yearDialog.open()
            }
            StatsIconButton {
                objectName: "nextMonthButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "chevron_right"
                label: "Next month"
                onClicked: cal.nextMonth()
            }
        }

        Repeater {
            objectName: "weekRows"
            model: cal.rows

            delegate: Row {
                id: weekRow
                objectName: "weekRow"
                required property var modelData
                width: 280
                height: 34

                Text {
                    objectName: "weekNumber"
                    width: 22
                    height: parent.height
                    text: weekRow.modelData.week
                    color: Qt.rgba(1, 1, 1, 0.24)
                    font.pixelSize: 8
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                Repeater {
                    model: weekRow.modelData.cells
                    delegate: Item {
                        id: cell
                        objectName: "dayCell"
                        required property var modelData
                        readonly property string date: modelData.date
                        width: (280 - 22) / 7
                        height: weekRow.height
                        Accessible.role: Accessible.Button
                        Accessible.name: String(modelData.day)
                        Accessible.description: modelData.name
                        Accessible.onPressAction: cal.tap(cell.date)

                        Rectangle {
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            radius: 14
                            color: cell.modelData.isEnd ? Theme.accent
                                   : cell.modelData.inRange ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
                            Text {
                                anchors.centerIn: parent
                                text: cell.modelData.day
                                font.pixelSize: 10
                                color: cell.modelData.isEnd ? "black"
                                       : cell.modelData.inMonth ? "white" : Qt.rgba(1, 1, 1, 0.24)
                                Accessible.ignored: true
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: cal.tap(cell.date)
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            topPadding: 6

            TarvenButton {
                objectName: "calendarCancelButton"
                flat: true
                text: "CANCEL"
                Material.foreground: Theme.accent
                onClicked: dialog.reject()
            }
            TarvenButton {
                objectName: "calendarSelectButton"
                text: "SELECT"
                enabled: cal.canSelect
                highlighted: true
                Material.accent: Theme.accent
                Material.foreground: "black"
                onClicked: {
                    dialog.rangeChosen(cal)
                    dialog.accept()
                }
            }
        }
    }

    Dialog {
        id: yearDialog
        objectName: "yearDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Year"
        width: 220
        Material.background: Theme.panel
        Overlay.modal: Rectangle { color: "#80000000" }

        contentItem: Column {
            spacing: 0
            Repeater {
                model: cal.years
                delegate: TarvenButton {
                    required property int modelData
                    objectName: "year" + modelData
                    width: 172
                    flat: true
                    text: String(modelData)
                    onClicked: {
                        cal.chooseYear(modelData)
                        yearDialog.close()
                    }
                }
            }
        }
    }
}
