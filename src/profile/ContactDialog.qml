pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The contact-support dialog, opened by TarvenDialogs::showContact: a name and a message sent to the
// support team as a ticket. "CANCEL", Escape or a click outside close it, also while a ticket is
// being sent; that send still completes but then shows nothing.
Dialog {
    id: dialog
    objectName: "contactDialog"

    readonly property ContactDialogModel model: contactModel

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 440, 440)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    padding: 20
    topPadding: 8
    Material.theme: Material.Dark
    Material.accent: Theme.accent

    ContactDialogModel {
        id: contactModel
        objectName: "contactModel"
        onSent: dialog.close()
    }

    onAboutToHide: contactModel.dismiss()
    onOpened: nameField.forceActiveFocus()

    // Material's dark theme dims with a light veil; a dark one keeps the dialog in front.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    background: Rectangle {
        color: Theme.panel
        radius: 16
        border.width: 1
        border.color: Theme.accent
    }

    header: Label {
        objectName: "contactTitle"
        text: "CONTACT SUPPORT"
        leftPadding: 20
        rightPadding: 20
        topPadding: 20
        bottomPadding: 8
        color: Theme.accent
        font.pixelSize: 20
        font.bold: true
        font.letterSpacing: 1
    }

    // The dialog takes its size from its one child; the body scrolls when the window is too small.
    Flickable {
        id: bodyFlick
        anchors.fill: parent
        implicitHeight: body.implicitHeight + 8
        contentWidth: width
        contentHeight: body.implicitHeight + 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: body
            y: 8
            width: bodyFlick.width
            spacing: 18

            Label {
                Layout.fillWidth: true
                text: "Having trouble? Send us a message and we'll get back to you."
                wrapMode: Text.WordWrap
                color: Theme.dim
                font.pixelSize: 13
            }

            TarvenTextField {
                id: nameField
                objectName: "contactNameField"
                Layout.fillWidth: true
                label: "Your Name"
                surfaceColor: Theme.panel
            }

            ContactMessageField {
                id: messageField
                objectName: "contactMessageField"
                Layout.fillWidth: true
                label: "How can we help?"
                surfaceColor: Theme.panel
            }
        }
    }

    footer: Item {
        implicitHeight: 68

        RowLayout {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            TarvenButton {
                objectName: "contactCancelButton"
                text: "CANCEL"
                flat: true
                Material.foreground: Theme.lightGrey
                onClicked: dialog.close()
            }

            Item {
                Layout.preferredWidth: sendButton.implicitWidth
                Layout.preferredHeight: sendButton.implicitHeight

                TarvenButton {
                    id: sendButton
                    objectName: "sendMessageButton"
                    anchors.fill: parent
                    visible: !contactModel.sending
                    text: "SEND MESSAGE"
                    font.bold: true
                    Material.background: Theme.accent
                    Material.foreground: "black"
                    onClicked: contactModel.send(nameField.text, messageField.text)
                }

                BusyIndicator {
                    objectName: "contactSending"
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    visible: contactModel.sending
                    running: visible
                }
            }
        }
    }
}
