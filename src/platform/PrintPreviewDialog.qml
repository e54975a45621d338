pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The print dialog: the document's pages on the left, where it goes on the right (a printer of the
// system, or a PDF file with the document's exact bytes). Closing it by Escape cancels.
Dialog {
    id: dialog
    objectName: "printPreviewDialog"

    required property PrintPreviewModel model

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 900, 960)
    height: parent ? parent.height - 32 : 700
    padding: 16
    title: "Print"
    Material.background: Theme.panel
    Material.accent: Theme.accent

    onRejected: dialog.model.cancel()

    contentItem: RowLayout {
        spacing: 16

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.background
            radius: 4

            ListView {
                id: pages
                objectName: "printPreviewPages"
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                spacing: 12
                model: dialog.model.pageCount
                cacheBuffer: 0
                Accessible.name: "Preview"
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                delegate: Column {
                    id: pageItem
                    required property int index
                    width: pages.width
                    spacing: 4

                    PrintPageView {
                        objectName: "printPreviewPage"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(pages.width - 16, 640)
                        height: width * 841.8898 / 595.2756
                        model: dialog.model
                        page: pageItem.index
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Page " + (pageItem.index + 1) + " of " + dialog.model.pageCount
                        color: Theme.dim
                        font.pixelSize: 12
                    }
                }
            }

            BusyIndicator {
                objectName: "printPreviewBusy"
                anchors.centerIn: parent
                running: !dialog.model.ready
                visible: running
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            Layout.fillHeight: true
            spacing: 10

            Label {
                objectName: "printDocumentName"
                Layout.fillWidth: true
                text: dialog.model.documentName
                wrapMode: Text.WrapAnywhere
                color: "white"
                font.bold: true
            }
            Label {
                objectName: "printPageFormat"
                Layout.fillWidth: true
                text: "Paper: " + dialog.model.pageFormat
                color: Theme.lightGrey
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "printPageCount"
                Layout.fillWidth: true
                text: dialog.model.ready ? "Pages: " + dialog.model.pageCount : "Preparing the pages..."
                color: Theme.lightGrey
            }

            Label {
                Layout.topMargin: 12
                text: "Printer"
                color: Theme.dim
                font.pixelSize: 12
            }
            ComboBox {
                id: printerBox
                objectName: "printPrinter"
                Layout.fillWidth: true
                model: dialog.model.printers
                visible: dialog.model.printers.length > 0
                Accessible.name: "Printer"
            }
            Label {
                objectName: "printNoPrinter"
                Layout.fillWidth: true
                visible: dialog.model.printers.length === 0
                text: "No printer is set up on this system."
                color: Theme.lightGrey
                wrapMode: Text.WordWrap
            }
            TarvenButton {
                objectName: "printButton"
                Layout.fillWidth: true
                text: "PRINT"
                enabled: dialog.model.ready && !dialog.model.busy && dialog.model.printers.length > 0
                highlighted: true
                onClicked: dialog.model.print(printerBox.currentIndex)
            }

            TarvenTextField {
                objectName: "printSavePath"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "File"
                surfaceColor: Theme.panel
                text: dialog.model.savePath
                onTextEdited: dialog.model.savePath = text
            }
            TarvenButton {
                objectName: "printSaveButton"
                Layout.fillWidth: true
                text: "SAVE AS PDF"
                enabled: dialog.model.ready && !dialog.model.busy
                highlighted: dialog.model.printers.length === 0
                onClicked: dialog.model.save()
            }

            Label {
                objectName: "printStatus"
                Layout.fillWidth: true
                text: dialog.model.status
                visible: text.length > 0
                color: dialog.model.statusIsError ? Theme.red : Theme.lightGrey
                wrapMode: Text.WordWrap
            }

            Item { Layout.fillHeight: true }

            TarvenButton {
                objectName: "printCancelButton"
                Layout.fillWidth: true
                text: "CANCEL"
                flat: true
                enabled: !dialog.model.busy
                onClicked: dialog.model.cancel()
            }
        }
    }
}
