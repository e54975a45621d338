import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// Shown while the signed-in account's e-mail address is not verified.
Item {
    id: screen
    objectName: "verificationPendingScreen"

    VerificationScreenModel {
        id: model
        auth: Controllers.auth
    }

    ColumnLayout {
        width: Math.min(screen.width - 48, 420)
        anchors.centerIn: parent
        spacing: 0

        MaterialIcon {
            objectName: "verificationIcon"
            Layout.alignment: Qt.AlignHCenter
            name: "mark_email_read"
            size: 100
            color: Theme.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "VERIFY YOUR EMAIL"
            color: Theme.accent
            font.pixelSize: 24
            font.bold: true
        }
        Label {
            objectName: "verificationSentence"
            Layout.fillWidth: true
            Layout.topMargin: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: model.sentence
            color: Theme.lightGrey
            font.pixelSize: 16
        }
        TarvenButton {
            objectName: "checkAgainButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 32
            Layout.preferredHeight: 52
            text: "I'VE VERIFIED, CHECK AGAIN"
            font.bold: true
            Material.background: Theme.accent
            Material.foreground: "black"
            onClicked: model.checkAgain()
        }
        TarvenButton {
            objectName: "resendButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            flat: true
            text: "Resend Email"
            Material.foreground: Theme.accent
            onClicked: model.resend()
        }
        TarvenButton {
            objectName: "logoutButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Logout / Back to Login"
            Material.foreground: Theme.accent
            onClicked: model.logout()
        }
    }
}
