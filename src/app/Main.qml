import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TarvenHours

// The application root: one screen per session state.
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

    Component { id: loading; LoadingScreen {} }
    Component { id: authScreen; AuthScreen {} }
    Component { id: verificationScreen; VerificationPendingScreen {} }
    Component { id: resetScreen; ResetPasswordScreen {} }
    Component { id: mainContainer; MainContainer {} }
}
