pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TarvenHours

// The Reports tab: total worked time and net pay of a period and project, one line per project, the
// per-project rate and tax save, the quick calculator, the report and backup buttons and sign-out.
// Every visit starts afresh: the view model is created with the screen.
Item {
    id: screen
    objectName: "statsScreen"

    // DOWNLOAD was pressed: the PDF report of StatsScreenModel's current selection is made from here.
    signal downloadRequested()
    // EXPORT DATA (true) or IMPORT DATA (false) was pressed: the backup dialog opens from here.
    signal backupRequested(bool exportMode)

    readonly property StatsScreenModel model: stats
    // The blue of the total line and the save button.
    readonly property color blueAccent: "#448AFF"

    onDownloadRequested: reportExporter.download(stats.reportSelectionValue())
    onBackupRequested: exportMode => {
        backupDialog.exportMode = exportMode
        backupDialog.open()
    }

    // Makes the PDF report of a selection and opens the print dialog; each press is its own report.
    ReportExporter {
        id: reportExporter
        objectName: "reportExporter"
        store: Controllers.workLogs
    }

    BackupDialog {
        id: backupDialog
    }

    StatsScreenModel {
        id: stats
        objectName: "statsModel"
        store: Controllers.workLogs
        profile: Controllers.profile
        auth: Controllers.auth
    }

    Rectangle {
        id: titleBar
        objectName: "statsTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Theme.background

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: titleButtons.left
            anchors.verticalCenter: parent.verticalCenter
            text: "TARVEN FINANCE"
            color: Theme.accent
            font.pixelSize: 22
            font.bold: true
            font.letterSpacing: 2
            elide: Text.ElideRight
        }
        Row {
            id: titleButtons
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            StatsIconButton {
                objectName: "signOutButton"
                iconName: "exit_to_app"
                label: "Sign out"
                onClicked: stats.signOut()
            }
            StatsIconButton {
                objectName: "calculatorButton"
                iconName: "calculate"
                iconColor: Theme.accent
                label: "Quick calculator"
                onClicked: calculator.open()
            }
        }
    }

    BusyIndicator {
        objectName: "statsProgress"
        anchors.centerIn: content
        visible: stats.showProgress
        running: visible
    }

    Item {
        id: content
        objectName: "statsContent"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !stats.showProgress

        Flickable {
            id: controlsArea
            objectName: "statsControls"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 10
            height: controls.height
            contentWidth: controls.width + 24
            contentHeight: controls.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

            Row {
                id: controls
                x: 12
                spacing: 8
                topPadding: 8
                bottomPadding: 8

                // The drop-down wears its hint as a label on its frame, like the text fields.
                ComboBox {
                    id: projectBox
                    objectName: "projectBox"
                    width: 150
                    height: 56
                    anchors.verticalCenter: parent.verticalCenter
                    model: stats.projectChoices
                    currentIndex: stats.projectChoice
                    displayText: stats.projectLabel
                    onActivated: index => stats.chooseProject(index)
                    Accessible.name: "Project"
                    Accessible.description: displayText

                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.width: projectBox.activeFocus ? 2 : 1
                        border.color: projectBox.activeFocus ? Theme.accent : (projectBox.hovered ? "white" : Theme.dim)
                        Rectangle {
                            x: 12
                            y: -height / 2
                            width: projectLabel.implicitWidth + 8
                            height: projectLabel.implicitHeight
                            color: Theme.background
                            Text {
                                id: projectLabel
                                anchors.centerIn: parent
                                text: "Project"
                                font.pixelSize: 12
                                color: projectBox.activeFocus ? Theme.accent : Theme.dim
                                Accessible.ignored: true
                            }
                        }
                    }
                }
                StatsIconButton {
                    objectName: "calendarButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "date_range"
                    iconColor: Theme.accent
                    label: "Choose period"
                    onClicked: calendarDialog.open()
                }
                TarvenTextField {
                    id: rateField
                    objectName: "rateField"
                    width: 110
                    anchors.verticalCenter: parent.verticalCenter
                    label: stats.rateLabel
                    placeholderText: activeFocus ? "Rate" : ""
                    text: stats.rateText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    Accessible.description: "Rate"
                    onTextEdited: stats.editRate(text)
                }
                TarvenTextField {
                    id: taxField
                    objectName: "taxField"
                    width: 90
                    anchors.verticalCenter: parent.verticalCenter
                    label: "%"
                    placeholderText: activeFocus ? "Tax" : ""
                    text: stats.taxText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    Accessible.description: "Tax"
                    onTextEdited: stats.editTax(text)
                }
                StatsIconButton {
                    objectName: "saveButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "save"
                    iconColor: screen.blueAccent
                    label: "Save"
                    enabled: !stats.saving
                    onClicked: stats.save()
                }
            }
        }

        Rectangle {
            id: summary
            objectName: "summaryBand"
            anchors.top: controlsArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            height: 76
            radius: 10
            color: Theme.panel

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: downloadButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Label {
                    objectName: "totalText"
                    width: parent.width
                    text: stats.totalText
                    color: screen.blueAccent
                    font.bold: true
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "netText"
                    width: parent.width
                    text: stats.netText
                    color: Theme.green
                    font.bold: true
                    font.pixelSize: 18
                    elide: Text.ElideRight
                }
            }
            TarvenButton {
                id: downloadButton
                objectName: "downloadButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "DOWNLOAD"
                Material.background: Theme.accent
                Material.foreground: "black"
                font.bold: true
                onClicked: screen.downloadRequested()
            }
        }

        Row {
            id: backupRow
            objectName: "backupRow"
            anchors.top: summary.bottom
            anchors.topMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            TarvenButton {
                id: exportButton
                objectName: "exportDataButton"
                flat: true
                text: "EXPORT DATA"
                contentItem: Row {
                    spacing: 8
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "file_upload"
                        size: 20
                        color: Theme.accent
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: exportButton.text
                        color: Theme.accent
                        font.bold: true
                    }
                }
                onClicked: screen.backupRequested(true)
            }
            TarvenButton {
                id: importButton
                objectName: "importDataButton"
                flat: true
                text: "IMPORT DATA"
                contentItem: Row {
                    spacing: 8
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "file_download"
                        size: 20
                        color: Theme.accent
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: importButton.text
                        color: Theme.accent
                        font.bold: true
                    }
                }
                onClicked: screen.backupRequested(false)
            }
        }

        ListView {
            id: projectList
            objectName: "projectList"
            anchors.top: backupRow.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: stats.rows
            spacing: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                objectName: "projectRow"
                required property string title
                required property string subtitle
                required property string amount

                x: 12
                width: ListView.view.width - 24
                implicitHeight: 64
                radius: 10
                color: Theme.panel
                Accessible.role: Accessible.ListItem
                Accessible.name: title + ", " + subtitle + ", " + amount

                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: amountLabel.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Label {
                        objectName: "rowTitle"
                        width: parent.width
                        text: row.title
                        color: "white"
                        font.pixelSize: 16
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "rowSubtitle"
                        width: parent.width
                        text: row.subtitle
                        color: Theme.lightGrey
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
                Label {
                    id: amountLabel
                    objectName: "rowAmount"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.amount
                    color: Theme.green
                    font.bold: true
                    font.pixelSize: 16
                }
            }
        }
    }

    TarvenCalendarDialog {
        id: calendarDialog
        objectName: "calendarDialog"
        onRangeChosen: calendar => stats.applyRange(calendar)
    }

    QuickCalculatorSheet {
        id: calculator
        objectName: "calculatorSheet"
        screenModel: stats
    }
}
