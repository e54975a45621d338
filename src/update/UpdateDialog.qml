pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// "UPDATE AVAILABLE": offers a newer release, and downloads and installs it with progress (or opens
// the release page when there is no download address). A mandatory release cannot be postponed and
// the dialog never closes; no dialog closes while its download runs.
Popup {
    id: dialog
    objectName: "updateDialog"

    property string latestVersion
    property string releaseNotes
    property bool isMandatory
    property string downloadUrl
    property string updateUrl
    property string downloadSignature
    readonly property string title: "UPDATE AVAILABLE"
    readonly property UpdateDialogModel model: updateModel

    // The popup covers the whole window and draws its own dimmed backdrop: Qt's dimmer item can
    // outlive its window when a modal popup is still open at shutdown (a mandatory dialog always is).
    modal: true
    dim: false
    focus: true
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    closePolicy: updateModel.canClose ? Popup.CloseOnEscape : Popup.NoAutoClose

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.accent

    UpdateDialogModel {
        id: updateModel
        objectName: "updateDialogModel"
        latestVersion: dialog.latestVersion
        releaseNotes: dialog.releaseNotes
        isMandatory: dialog.isMandatory
        downloadUrl: dialog.downloadUrl
        updateUrl: dialog.updateUrl
        downloadSignature: dialog.downloadSignature
    }

    background: Rectangle {
        color: "#99000000"
    }

    contentItem: Item {
        // A click outside the card closes the dialog when it may be closed.
        MouseArea {
            objectName: "updateBackdrop"
            anchors.fill: parent
            onClicked: if (updateModel.canClose) dialog.close()
        }

        Rectangle {
            id: card
            objectName: "updateCard"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 440)
            height: column.implicitHeight + 48
            color: Theme.panel
            radius: 16
            border.color: Theme.accent
            border.width: 1

            MouseArea {
                anchors.fill: parent // clicks on the card stay on the card
            }

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 24
                spacing: 0
                Accessible.role: Accessible.Dialog
                Accessible.name: dialog.title

                Label {
                    objectName: "updateTitle"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    text: dialog.title
                    color: Theme.accent
                    font.bold: true
                    font.pixelSize: 18
                    font.letterSpacing: 1
                }

                Label {
                    objectName: "updateVersionText"
                    Layout.fillWidth: true
                    text: "Version " + dialog.latestVersion + " is now available."
                    font.bold: true
                    font.pixelSize: 15
                    color: "white"
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "updateWhatsNew"
                    visible: dialog.releaseNotes.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: "What's new:"
                    color: Theme.lightGrey
                    font.bold: true
                }
                Label {
                    objectName: "updateReleaseNotes"
                    visible: dialog.releaseNotes.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: dialog.releaseNotes
                    textFormat: Text.PlainText
                    color: Theme.lightGrey
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "updateMandatoryText"
                    visible: dialog.isMandatory
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: "This update is required to continue using the app."
                    color: Theme.red
                    font.bold: true
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                ProgressBar {
                    objectName: "updateProgressBar"
                    visible: updateModel.downloading
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    from: 0
                    to: 1
                    value: updateModel.progress
                    indeterminate: updateModel.progress <= 0
                    Accessible.name: updateModel.statusText
                }
                Label {
                    objectName: "updateStatusText"
                    visible: updateModel.downloading
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: updateModel.statusText
                    color: Theme.lightGrey
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "updateErrorText"
                    visible: updateModel.hasError
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: updateModel.errorText
                    textFormat: Text.PlainText
                    color: Theme.red
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    visible: !updateModel.downloading
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    spacing: 8

                    Item { Layout.fillWidth: true }
                    TarvenButton {
                        objectName: "updateLaterButton"
                        visible: !dialog.isMandatory
                        text: "LATER"
                        flat: true
                        Material.foreground: Theme.lightGrey
                        onClicked: dialog.close()
                    }
                    TarvenButton {
                        objectName: "updateNowButton"
                        text: updateModel.hasError ? "TRY AGAIN" : "UPDATE NOW"
                        highlighted: true
                        Material.accent: Theme.accent
                        Material.foreground: Theme.background
                        font.bold: true
                        onClicked: updateModel.start()
                    }
                }
            }
        }
    }
}
