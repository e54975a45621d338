pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// The Profile tab: the display settings (applied at once), the personal, company and contact details
// (sent on "SAVE PROFILE"), sign-out and the contact-support dialog. While the record loads or a save
// runs, the tab shows only a progress indicator.
Item {
    id: screen
    objectName: "profileScreen"

    ProfileScreenModel {
        id: profileModel
        objectName: "profileModel"
        auth: Controllers.auth
        profile: Controllers.profile
    }

    BusyIndicator {
        objectName: "profileProgress"
        anchors.centerIn: parent
        visible: profileModel.busy
        running: visible
    }

    Item {
        id: form
        objectName: "profileForm"
        anchors.fill: parent
        visible: !profileModel.busy

        Rectangle {
            id: titleBar
            objectName: "profileTitleBar"
            anchors.left: parent.left
            anchors.right: parent.right
            height: 56
            color: Theme.background

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "MY PROFILE"
                color: Theme.accent
                font.pixelSize: 22
                font.bold: true
                font.letterSpacing: 2
            }

            TarvenButton {
                id: logoutButton
                objectName: "logoutButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Log out"
                flat: true
                implicitWidth: 48
                implicitHeight: 48
                leftPadding: 0
                rightPadding: 0
                contentItem: MaterialIcon {
                    name: "logout"
                    size: 24
                    color: "white"
                }
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: profileModel.logout()
            }
        }

        Flickable {
            id: flick
            objectName: "profileFlick"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: 20
                y: 20
                width: flick.width - 40
                spacing: 14

                Image {
                    id: logo
                    objectName: "profileLogo"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredHeight: 100
                    Layout.preferredWidth: 100
                    source: "qrc:/assets/logo.png"
                    sourceSize.height: 200
                    fillMode: Image.PreserveAspectFit
                    // Nothing takes its place when the image cannot be loaded.
                    visible: status === Image.Ready
                    Accessible.ignored: true
                }

                ProfileHeading { text: "APP SETTINGS" }

                Rectangle {
                    objectName: "settingsPanel"
                    Layout.fillWidth: true
                    implicitHeight: settings.implicitHeight + 16
                    radius: 8
                    color: Theme.panel

                    ColumnLayout {
                        id: settings
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: "Currency Symbol"
                                color: "white"
                                font.pixelSize: 16
                            }
                            ComboBox {
                                id: currency
                                objectName: "currencyBox"
                                implicitWidth: 110
                                model: profileModel.currencyChoices
                                currentIndex: profileModel.currencyIndex
                                Accessible.name: "Currency Symbol"
                                Accessible.description: currentText
                                Accessible.onPressAction: popup.open()
                                onActivated: (index) => profileModel.chooseCurrency(index)
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: "Clock Format"
                                color: "white"
                                font.pixelSize: 16
                            }
                            Label {
                                text: "12h"
                                color: Theme.dim
                                font.pixelSize: 12
                            }
                            Switch {
                                id: clock
                                objectName: "clockSwitch"
                                checked: profileModel.is24h
                                Accessible.name: "Clock Format"
                                Accessible.onPressAction: {
                                    toggle()
                                    toggled()
                                }
                                Accessible.onToggleAction: {
                                    toggle()
                                    toggled()
                                }
                                onToggled: profileModel.setClockFormat(checked)
                            }
                            Label {
                                text: "24h"
                                color: Theme.dim
                                font.pixelSize: 12
                            }
                        }
                    }
                }

                ProfileHeading { text: "PERSONAL DETAILS" }

                Repeater {
                    model: [
                        { key: "firstName", label: "First Name", hints: Qt.ImhNone },
                        { key: "lastname", label: "Lastname (Paternal)", hints: Qt.ImhNone },
                        { key: "secondLastname", label: "Second Lastname (Maternal)", hints: Qt.ImhNone },
                        { key: "socialSec", label: "Social Security #", hints: Qt.ImhNone }
                    ]
                    delegate: profileField
                }

                ProfileHeading { text: "COMPANY & CONTACT" }

                Repeater {
                    model: [
                        { key: "company", label: "Company Name", hints: Qt.ImhNone },
                        { key: "address", label: "Address", hints: Qt.ImhNone },
                        { key: "phone", label: "Phone Number", hints: Qt.ImhDialableCharactersOnly },
                        { key: "email", label: "Email", hints: Qt.ImhEmailCharactersOnly },
                        { key: "website", label: "Website", hints: Qt.ImhUrlCharactersOnly }
                    ]
                    delegate: profileField
                }

                TarvenButton {
                    id: saveButton
                    objectName: "saveProfileButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    implicitHeight: 52
                    text: "SAVE PROFILE"
                    font.bold: true
                    font.letterSpacing: 1
                    Material.background: Theme.accent
                    Material.foreground: "black"
                    onClicked: profileModel.saveProfile()
                }

                TarvenButton {
                    id: contactButton
                    objectName: "contactSupportButton"
                    Layout.fillWidth: true
                    implicitHeight: 52
                    text: "CONTACT SUPPORT"
                    flat: true
                    background: Rectangle {
                        radius: 4
                        color: contactButton.down ? Qt.rgba(0.77, 0.63, 0.35, 0.2)
                                                  : (contactButton.hovered ? Qt.rgba(0.77, 0.63, 0.35, 0.08) : "transparent")
                        border.width: 1
                        border.color: Theme.accent
                    }
                    contentItem: Item {
                        implicitWidth: children[0].implicitWidth
                        implicitHeight: children[0].implicitHeight
                        Row {
                            anchors.centerIn: parent
                            spacing: 10
                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "support_agent"
                                size: 22
                                color: Theme.accent
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: contactButton.text
                                color: Theme.accent
                                font.bold: true
                                font.letterSpacing: 1
                            }
                        }
                    }
                    onClicked: profileModel.contactSupport(screen)
                }

                Label {
                    objectName: "profileFooter"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    text: "© 2026 Tarven Hours. All rights reserved."
                    color: Theme.dim
                    opacity: 0.7
                    font.pixelSize: 11
                }
            }
        }
    }

    Component {
        id: profileField
        TarvenTextField {
            required property var modelData
            objectName: modelData.key + "Field"
            Layout.fillWidth: true
            label: modelData.label
            inputMethodHints: modelData.hints
            text: profileModel[modelData.key]
            onTextEdited: profileModel[modelData.key] = text
        }
    }
}
