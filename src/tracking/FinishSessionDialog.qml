pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The "FINISH SESSION" dialog of the Tracker tab: project, tax, paid break and rates for the stopped
// session, then DISCARD or SAVE. Clicking outside or Escape closes it without an answer (the session
// stays on the stopwatch).
Popup {
    id: dialog
    objectName: "finishDialog"

    required property FinishSessionModel model
    readonly property string currency: Controllers.profile.currencySymbol

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 24 : 440)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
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

    Connections {
        target: dialog.model
        // The rate fields start empty at each opening.
        function onCaptured() {
            hourlyField.text = ""
            flatField.text = ""
        }
        function onSaved() {
            dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Label {
            Layout.fillWidth: true
            Layout.margins: 20
            Layout.bottomMargin: 8
            text: "FINISH SESSION"
            color: Theme.accent
            font.bold: true
            font.pixelSize: 20
            font.letterSpacing: 1.5
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: form.implicitHeight + 24
            contentHeight: form.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: form
                x: 20
                y: 8
                width: scroller.width - 40
                spacing: 14

                ComboBox {
                    objectName: "finishProjectBox"
                    Layout.fillWidth: true
                    model: dialog.model.projects
                    currentIndex: dialog.model.chosenIndex
                    font.pixelSize: 13
                    Material.background: Theme.background
                    Accessible.name: "Project"
                    onActivated: (index) => dialog.model.chooseProject(index)
                    delegate: ItemDelegate {
                        required property string modelData
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: modelData
                        font.pixelSize: 13
                        Accessible.name: modelData
                    }
                }
                TarvenTextField {
                    objectName: "finishNewProject"
                    Layout.fillWidth: true
                    label: "New Project Name"
                    surfaceColor: Theme.panel
                    text: dialog.model.newProjectName
                    onTextEdited: dialog.model.newProjectName = text
                }
                TarvenTextField {
                    objectName: "finishTaxField"
                    Layout.fillWidth: true
                    label: "Tax %"
                    surfaceColor: Theme.panel
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    text: dialog.model.taxText
                    onTextEdited: dialog.model.taxText = text
                }
                CheckBox {
                    objectName: "finishPaidBreak"
                    text: "Paid Break"
                    checked: dialog.model.paidBreak
                    onToggled: dialog.model.paidBreak = checked
                    Accessible.name: text
                    Accessible.onPressAction: dialog.model.paidBreak = !dialog.model.paidBreak
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TarvenTextField {
                        id: hourlyField
                        objectName: "finishHourlyField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: dialog.currency + "/hour"
                        placeholderText: activeFocus ? "Hourly" : ""
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        onTextEdited: dialog.model.editHourly(text)
                    }
                    TarvenTextField {
                        id: flatField
                        objectName: "finishFlatField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: dialog.currency + "/flat"
                        placeholderText: activeFocus ? "Override" : ""
                        surfaceColor: Theme.panel
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        onTextEdited: dialog.model.editFlat(text)
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Flat rate overrides hourly rate if set."
                    color: Theme.dim
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.margins: 12
            spacing: 8
            TarvenButton {
                objectName: "finishDiscardButton"
                flat: true
                text: "DISCARD"
                Material.foreground: Theme.red
                onClicked: {
                    dialog.model.discard()
                    dialog.close()
                }
            }
            TarvenButton {
                objectName: "finishSaveButton"
                text: "SAVE"
                // Off while the request is under way, so a double press stores the session once.
                enabled: !dialog.model.busy
                Material.background: Theme.accent
                Material.foreground: "#1A232E"
                font.bold: true
                onClicked: dialog.model.save()
            }
        }
    }
}
