pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The backup dialog: asks for the password, then closes and runs the export or the import. The
// password field starts empty at every opening and is emptied again when the dialog closes.
Dialog {
    id: dialog
    objectName: "backupDialog"

    // True for "EXPORT DATA", false for "IMPORT DATA"; set before open().
    property alias exportMode: backupModel.exportMode
    readonly property alias backupModel: backupModel

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: backupModel.title
    padding: 24
    topPadding: 8

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.background: Theme.panel


    BackupDialogModel {
        id: backupModel
        workLogs: Controllers.workLogs
        onAccepted: dialog.close()
    }

    function submit() {
        if (backupModel.submit(passwordField.text))
            passwordField.clear()
    }

    onAboutToShow: {
        passwordField.clear()
        passwordField.forceActiveFocus()
    }
    onClosed: passwordField.clear()

    header: Label {
        objectName: "backupDialogTitle"
        text: dialog.title
        color: Theme.accent
        font.pixelSize: 20
        font.bold: true
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        elide: Label.ElideRight
    }

    contentItem: ColumnLayout {
        spacing: 0

        TarvenTextField {
            id: passwordField
            objectName: "backupPasswordField"
            Layout.fillWidth: true
            Layout.topMargin: 12
            label: "Enter Password"
            placeholderText: labelRaised ? "Minimum 8 chars" : ""
            placeholderTextColor: Theme.dim
            surfaceColor: Theme.panel
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            onAccepted: dialog.submit()
        }
    }

    footer: RowLayout {
        spacing: 8

        Item { Layout.fillWidth: true }

        TarvenButton {
            objectName: "backupCancelButton"
            Layout.bottomMargin: 8
            text: "CANCEL"
            flat: true
            Material.foreground: Theme.lightGrey
            onClicked: dialog.close()
        }
        TarvenButton {
            objectName: "backupActionButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            text: backupModel.actionText
            flat: true
            Material.foreground: Theme.accent
            font.bold: true
            onClicked: dialog.submit()
        }
    }
}
