import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TarvenHours

// The application root: one screen per session state, and the message bar above every screen.
ApplicationWindow {
    id: root
    objectName: "rootWindow"
    width: 480
    height: 860
    visible: true
    title: qsTr("Tarven Hours")
    color: Theme.background
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    Material.background: Theme.background

    Loader {
        id: screen
        objectName: "rootScreen"
        anchors.fill: parent
        sourceComponent: [loading, authScreen, verificationScreen, resetScreen, mainContainer][Controllers.auth.statusIndex]
    }

    MessageBarView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        // Above the main window's navigation bar while it is shown.
        anchors.bottomMargin: 8 + (Controllers.auth.statusIndex === 4 ? 64 : 0)
        z: 10
    }

    Component { id: loading; LoadingScreen {} }
    Component { id: authScreen; AuthScreen {} }
    Component { id: verificationScreen; VerificationPendingScreen {} }
    Component { id: resetScreen; ResetPasswordScreen {} }
    Component { id: mainContainer; MainContainer {} }
}
