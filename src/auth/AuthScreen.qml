import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// Sign-in, registration, resending the verification mail and asking for a password reset.
Item {
    id: screen
    objectName: "authScreen"

    AuthScreenModel {
        id: model
        auth: Controllers.auth
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 48, 420)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 0

            Image {
                id: logo
                objectName: "logo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 180
                Layout.preferredWidth: 180
                source: "qrc:/assets/logo.png"
                sourceSize.height: 360
                fillMode: Image.PreserveAspectFit
                visible: status !== Image.Error
                Accessible.ignored: true
            }
            MaterialIcon {
                objectName: "logoFallback"
                Layout.alignment: Qt.AlignHCenter
                visible: logo.status === Image.Error
                name: "shield"
                size: 100
                color: Theme.accent
            }
            Label {
                objectName: "authTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
                text: "TRACKING HOURS"
                color: Theme.accent
                font.pixelSize: 32
                font.bold: true
            }
            TarvenTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.topMargin: 40
                label: "Email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }
            TarvenTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "Password"
                echoMode: TextInput.Password
            }
            TarvenButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.preferredHeight: 56
                text: "LOGIN"
                font.bold: true
                font.pixelSize: 16
                Material.background: Theme.accent
                Material.foreground: "black"
                onClicked: model.login(emailField.text, passwordField.text)
            }
            TarvenButton {
                objectName: "registerButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                flat: true
                text: "Register Account"
                Material.foreground: Theme.accent
                onClicked: model.registerAccount(emailField.text, passwordField.text)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                TarvenButton {
                    objectName: "resendButton"
                    flat: true
                    text: "Resend Email"
                    font.pixelSize: 12
                    Material.foreground: Theme.accent
                    onClicked: model.resend(emailField.text)
                }
                Label {
                    text: "|"
                    color: Theme.dim
                    font.pixelSize: 12
                }
                TarvenButton {
                    objectName: "forgotButton"
                    flat: true
                    text: "Forgot Password?"
                    font.pixelSize: 12
                    Material.foreground: Theme.accent
                    onClicked: model.forgot(emailField.text)
                }
            }
            Label {
                objectName: "footer"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                text: "© 2026 Tarven Hours"
                color: Theme.dim
                font.pixelSize: 12
            }
        }
    }

    Label {
        objectName: "versionLabel"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        text: model.versionLabel
        color: Theme.dim
        font.pixelSize: 12
    }
}
