pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The "ENTRY" dialog: a work log written by hand, new or edited (TarvenDialogs::showManual sets it
// up). Clicking outside, Escape and the close button close it without saving.
Popup {
    id: dialog
    objectName: "manualEntryDialog"

    readonly property ManualEntryModel entry: ManualEntryModel {
        store: Controllers.workLogs
        profile: Controllers.profile
    }
    readonly property string currency: Controllers.profile.currencySymbol

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(600, parent ? parent.width - 24 : 600)
    height: Math.min(implicitHeight, parent ? parent.height * 0.7 : implicitHeight)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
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

    onAboutToHide: {
        datePicker.close()
        timePicker.close()
    }

    Connections {
        target: dialog.entry
        // The number fields show the current values again; the tax and project fields keep their text.
        function onRedrawn() {
            breakField.text = dialog.entry.breakText
            hourlyField.text = dialog.entry.hourlyText
            flatField.text = dialog.entry.flatText
        }
        function onSaved() {
            dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Label {
                Layout.fillWidth: true
                text: "ENTRY"
                color: Theme.accent
                font.bold: true
                font.pixelSize: 20
                font.letterSpacing: 1.5
            }
            RoundButton {
                objectName: "entryCloseButton"
                flat: true
                contentItem: MaterialIcon {
                    name: "close"
                    color: "white"
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.onPressAction: clicked()
                onClicked: dialog.close()
            }
        }

        Flickable {
            id: scroller
            objectName: "entryBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: form.implicitHeight + 36
            contentHeight: form.implicitHeight + 36
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "entryScrollBar"
                policy: ScrollBar.AlwaysOn
            }

            ColumnLayout {
                id: form
                x: 20
                y: 12
                width: scroller.width - 44
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ComboBox {
                        objectName: "entryProjectBox"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: dialog.entry.projects
                        currentIndex: dialog.entry.chosenIndex
                        font.pixelSize: 13
                        Material.background: Theme.background
                        Accessible.name: "Project"
                        onActivated: (index) => dialog.entry.chooseProject(index)
                        delegate: ItemDelegate {
                            required property string modelData
                            required property int index
                            width: ListView.view ? ListView.view.width : implicitWidth
                            text: modelData
                            font.pixelSize: 13
                            Accessible.name: modelData
                        }
                    }
                    TarvenTextField {
                        id: newProjectField
                        objectName: "entryNewProject"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: "New Project"
                        surfaceColor: Theme.panel
                        text: dialog.entry.newProjectText
                        onTextEdited: dialog.entry.newProjectText = text
                    }
                }

                TarvenButton {
                    id: dateRow
                    objectName: "entryDateButton"
                    Layout.fillWidth: true
                    flat: true
                    text: "Date: " + dialog.entry.dateText
                    onClicked: datePicker.openOn(dialog.entry.pickerDay)
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: dateRow.text
                            color: "white"
                            font.pixelSize: 16
                        }
                        MaterialIcon {
                            name: "calendar_today"
                            size: 22
                            color: Theme.accent
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: [["Start", "entryStartButton"], ["End", "entryEndButton"]]
                        delegate: TarvenButton {
                            id: timeButton
                            required property var modelData
                            readonly property bool isStart: modelData[0] === "Start"
                            readonly property string timeText: isStart ? dialog.entry.startText : dialog.entry.endText
                            objectName: modelData[1]
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            flat: true
                            text: modelData[0]
                            Accessible.name: text + " " + timeText
                            onClicked: {
                                timePicker.editsStart = isStart
                                if (isStart)
                                    timePicker.openAt(dialog.entry.startHour, dialog.entry.startMinute)
                                else
                                    timePicker.openAt(dialog.entry.endHour, dialog.entry.endMinute)
                            }
                            contentItem: Column {
                                spacing: 2
                                Label {
                                    text: timeButton.text
                                    color: Theme.dim
                                    font.pixelSize: 13
                                }
                                Label {
                                    objectName: timeButton.isStart ? "entryStartText" : "entryEndText"
                                    text: timeButton.timeText
                                    color: "white"
                                    font.pixelSize: 20
                                    font.bold: true
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TarvenTextField {
                        id: breakField
                        objectName: "entryBreakField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: "Break (m)"
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhDigitsOnly
                        onTextEdited: dialog.entry.editBreak(text)
                    }
                    TarvenTextField {
                        id: hourlyField
                        objectName: "entryHourlyField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: dialog.currency + "/h"
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        onTextEdited: dialog.entry.editHourly(text)
                    }
                    TarvenTextField {
                        id: flatField
                        objectName: "entryFlatField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: dialog.currency + "/flat"
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        onTextEdited: dialog.entry.editFlat(text)
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TarvenTextField {
                        objectName: "entryTaxField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: "Tax %"
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        text: dialog.entry.taxText
                        onTextEdited: dialog.entry.taxText = text
                    }
                    CheckBox {
                        objectName: "entryPaidBreak"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Paid Break"
                        checked: dialog.entry.paidBreak
                        onToggled: dialog.entry.paidBreak = checked
                        Accessible.name: text
                        Accessible.onPressAction: dialog.entry.paidBreak = !dialog.entry.paidBreak
                    }
                }

                TarvenButton {
                    objectName: "entrySaveButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: 52
                    text: "SAVE SESSION"
                    // Off while the request is under way, so a double press stores the log once.
                    enabled: !dialog.entry.busy
                    Material.background: Theme.accent
                    Material.foreground: "#1A232E"
                    font.bold: true
                    onClicked: dialog.entry.save()
                }
            }
        }
    }

    TarvenDatePicker {
        id: datePicker
        firstDay: dialog.entry.firstDay
        lastDay: dialog.entry.lastDay
        onPicked: (day) => dialog.entry.pickDate(day)
        // Back to the dialog, so that Escape closes it next.
        onClosed: dialog.forceActiveFocus()
    }

    TarvenTimePicker {
        id: timePicker
        property bool editsStart: true
        use24h: dialog.entry.use24h
        onClosed: dialog.forceActiveFocus()
        onPicked: (hour, minute) => {
            if (editsStart)
                dialog.entry.pickStart(hour, minute)
            else
                dialog.entry.pickEnd(hour, minute)
        }
    }
}
