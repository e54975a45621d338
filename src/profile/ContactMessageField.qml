import QtQuick
import QtQuick.Controls
import TarvenHours

// A multi-line text field four lines high with an outlined frame and a floating label, in the look of
// TarvenTextField; longer texts scroll inside it. Its accessible name is the label.
Item {
    id: field

    property string label
    property alias text: area.text
    // Behind the floating label, so that it cuts the frame: the colour of the surface below the field.
    property color surfaceColor: Theme.background
    readonly property alias textArea: area

    readonly property bool labelRaised: area.activeFocus || area.text.length > 0

    implicitWidth: 280
    implicitHeight: 4 * metrics.lineSpacing + 32

    FontMetrics {
        id: metrics
        font: area.font
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? Theme.accent : (hover.hovered ? "white" : Theme.dim)
    }

    HoverHandler {
        id: hover
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        clip: true

        TextArea {
            id: area
            objectName: "contactMessageInput"
            leftPadding: 16
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            wrapMode: TextArea.Wrap
            color: "white"
            selectionColor: Theme.accent
            selectedTextColor: "black"
            selectByMouse: true
            font.pixelSize: 16
            background: null
            Accessible.name: field.label
        }
    }

    Rectangle {
        x: 12
        y: field.labelRaised ? -height / 2 : 16
        width: floatingLabel.implicitWidth + 8
        height: floatingLabel.implicitHeight
        color: field.labelRaised ? field.surfaceColor : "transparent"

        Behavior on y {
            NumberAnimation { duration: 120 }
        }

        Text {
            id: floatingLabel
            anchors.centerIn: parent
            text: field.label
            font.pixelSize: field.labelRaised ? 12 : 16
            color: area.activeFocus ? Theme.accent : Theme.dim
            Accessible.ignored: true
        }
    }
}
