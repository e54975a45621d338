import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// Sets a new password after a password-reset link was opened.
Item {
    id: screen
    objectName: "resetPasswordScreen"

    ResetPasswordScreenModel {
        id: model
        objectName: "resetPasswordModel"
        auth: Controllers.auth
    }

    ColumnLayout {
        width: Math.min(screen.width - 48, 420)
        anchors.centerIn: parent
        spacing: 0

        MaterialIcon {
            objectName: "resetIcon"
            Layout.alignment: Qt.AlignHCenter
            name: "lock_reset"
            size: 100
            color: Theme.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "SET NEW PASSWORD"
            color: Theme.accent
            font.pixelSize: 24
            font.bold: true
        }
        TarvenTextField {
            id: passwordField
            objectName: "newPasswordField"
            Layout.fillWidth: true
            Layout.topMargin: 32
            label: "New Password"
            echoMode: TextInput.Password
        }
        Item {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.preferredHeight: 56

            BusyIndicator {
                objectName: "resetBusy"
                anchors.centerIn: parent
                visible: model.busy
                running: model.busy
            }
            TarvenButton {
                objectName: "updatePasswordButton"
                anchors.fill: parent
                visible: !model.busy
                text: "UPDATE PASSWORD"
                font.bold: true
                font.pixelSize: 16
                Material.background: Theme.accent
                Material.foreground: "black"
                onClicked: model.submit(passwordField.text)
            }
        }
    }
}
