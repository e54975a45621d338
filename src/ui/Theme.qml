pragma Singleton
import QtQuick

// Colours and sizes shared by every screen.
QtObject {
    readonly property color background: "#1A232E"
    readonly property color accent: "#C5A059"
    readonly property color panel: "#252F3D"
    readonly property color dim: "#8A94A3"
    readonly property color lightGrey: "#C8CDD4"
    readonly property color error: "#D32F2F"
    readonly property color information: "#1976D2"
    readonly property color success: "#388E3C"
    // Message bar without a kind: the light bar Material uses on a dark theme.
    readonly property color neutralMessage: "#E0E0E0"
    readonly property color orange: "#FF9800"
    readonly property color green: "#4CAF50"
    readonly property color red: "#F44336"
    readonly property string iconFont: "Material Icons"
}
