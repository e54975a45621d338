pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// A date picker: one month at a time, only the days from firstDay to lastDay can be chosen. A tap
// chooses a day, OK picks it. Keys: arrows move by a day or a week, Page Up/Down by a month, Enter
// picks, Escape cancels. Days are "yyyy-MM-dd" texts.
Popup {
    id: picker
    objectName: "datePicker"

    property alias firstDay: days.firstDay
    property alias lastDay: days.lastDay
    readonly property DatePickerModel days: DatePickerModel { id: days }

    // OK was pressed with this day. Cancelling sends nothing.
    signal picked(string day)

    // Opens on `day`, or on the nearest day it offers when `day` lies outside the range.
    function openOn(day) {
        days.reset(day)
        open()
    }
    function accept() {
        picked(days.focusDay)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Closes at once: a picker still fading out when its dialog goes would be deleted halfway and
    // leave the window blocked.
    exit: null
    Material.theme: Material.Dark
    Material.accent: Theme.accent

    background: Rectangle {
        radius: 15
        color: Theme.panel
    }
    // A dark veil behind the dialog (the style's own is light on the dark theme).
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true

        Keys.onPressed: (event) => {
            const moves = {}
            moves[Qt.Key_Left] = -1
            moves[Qt.Key_Right] = 1
            moves[Qt.Key_Up] = -7
            moves[Qt.Key_Down] = 7
            if (moves[event.key] !== undefined) {
                days.moveFocus(moves[event.key])
                event.accepted = true
            } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                days.moveFocusMonths(event.key === Qt.Key_PageUp ? -1 : 1)
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                picker.accept()
                event.accepted = true
            }
        }

        Label {
            text: "SELECT DATE"
            color: Theme.dim
            font.pixelSize: 12
            font.letterSpacing: 1
        }
        Label {
            text: days.focusYear
            color: Theme.lightGrey
            font.pixelSize: 14
        }
        Label {
            objectName: "datePickerTitle"
            text: days.focusTitle
            color: "white"
            font.pixelSize: 28
            font.bold: true
        }

        RowLayout {
            Layout.fillWidth: true
            RoundButton {
                objectName: "previousMonth"
                flat: true
                enabled: days.canGoBack
                contentItem: MaterialIcon {
                    name: "chevron_left"
                    color: parent.enabled ? "white" : Theme.dim
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Previous month"
                Accessible.onPressAction: clicked()
                onClicked: days.showPreviousMonth()
            }
            Label {
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: days.monthTitle
                color: "white"
                font.pixelSize: 16
                font.bold: true
            }
            RoundButton {
                objectName: "nextMonth"
                flat: true
                enabled: days.canGoForward
                contentItem: MaterialIcon {
                    name: "chevron_right"
                    color: parent.enabled ? "white" : Theme.dim
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Next month"
                Accessible.onPressAction: clicked()
                onClicked: days.showNextMonth()
            }
        }

        Grid {
            columns: 7
            Layout.alignment: Qt.AlignHCenter
            Repeater {
                model: days.weekdays
                delegate: Label {
                    required property string modelData
                    width: 40
                    height: 28
                    text: modelData
                    color: Theme.dim
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Repeater {
                model: days.cells
                delegate: AbstractButton {
                    id: cell
                    required property var modelData
                    objectName: "day-" + modelData.day
                    width: 40
                    height: 40
                    // The keys stay with the picker (arrows, Enter).
                    focusPolicy: Qt.NoFocus
                    // Days of the neighbouring months leave their cells empty.
                    opacity: modelData.inMonth ? 1 : 0
                    enabled: modelData.inMonth && modelData.selectable
                    text: String(modelData.number)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.description: modelData.day
                    Accessible.onPressAction: clicked()
                    onClicked: days.reset(modelData.day)
                    background: Rectangle {
                        radius: 20
                        color: cell.modelData.focused ? Theme.accent : "transparent"
                        border.width: cell.modelData.today && !cell.modelData.focused ? 1 : 0
                        border.color: Theme.accent
                    }
                    contentItem: Text {
                        text: cell.text
                        color: cell.modelData.focused ? "black" : (cell.enabled ? "white" : Qt.rgba(1, 1, 1, 0.3))
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            TarvenButton {
                objectName: "datePickerCancel"
                flat: true
                text: "CANCEL"
                Material.foreground: Theme.accent
                onClicked: picker.close()
            }
            TarvenButton {
                objectName: "datePickerOk"
                flat: true
                text: "OK"
                Material.foreground: Theme.accent
                onClicked: picker.accept()
            }
        }
    }
}
