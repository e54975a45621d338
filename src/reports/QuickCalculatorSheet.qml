pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TarvenHours

// The quick calculator: a sheet that slides up from the bottom. It works out gross and net pay from
// hours, rate and tax as the user types. Its texts live in the Reports tab's model, so they are still
// there when the sheet opens again. Closed by a click outside it or by dragging it down.
Drawer {
    id: sheet

    required property StatsScreenModel screenModel

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: Math.min(parent ? parent.height * 0.85 : 520, body.implicitHeight + 20 + keyboardHeight + 12)
    modal: true
    dim: true
    // The style's dimmer animates its opacity, and Qt 6.4 crashes when a window is destroyed while a
    // popup with such a dimmer is open; a plain dimmer looks the same without the fade.
    Overlay.modal: Rectangle { color: "#80000000" }
    // Opened by its button only, not by a swipe from the window's edge.
    dragMargin: 0

    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    background: Item {
        // Rounded top corners only: the lower half of the rounded rectangle is covered square.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.panel
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            color: Theme.panel
        }
    }

    Flickable {
        id: scroller
        objectName: "calculatorScroll"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: sheet.keyboardHeight
        contentWidth: width
        contentHeight: body.implicitHeight + 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: body
            width: scroller.width - 16
            spacing: 16

            Label {
                text: "QUICK CALCULATOR"
                color: Theme.accent
                font.bold: true
                font.pixelSize: 18
                font.letterSpacing: 1
            }
            TarvenTextField {
                objectName: "calcHoursField"
                width: parent.width
                label: "Hours (e.g. 8.5)"
                surfaceColor: Theme.panel
                text: sheet.screenModel.calcHoursText
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: sheet.screenModel.calcHoursText = text
            }
            TarvenTextField {
                objectName: "calcRateField"
                width: parent.width
                label: sheet.screenModel.calcRateLabel
                surfaceColor: Theme.panel
                text: sheet.screenModel.calcRateText
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: sheet.screenModel.calcRateText = text
            }
            TarvenTextField {
                objectName: "calcTaxField"
                width: parent.width
                label: "Tax %"
                surfaceColor: Theme.panel
                text: sheet.screenModel.calcTaxText
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: sheet.screenModel.calcTaxText = text
            }
            Rectangle {
                objectName: "calcResultBox"
                width: parent.width
                height: results.implicitHeight + 32
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.25)

                Column {
                    id: results
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12

                    Item {
                        width: parent.width
                        height: grossValue.implicitHeight
                        Label {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "GROSS:"
                            color: "white"
                            font.pixelSize: 16
                        }
                        Label {
                            id: grossValue
                            objectName: "calcGrossText"
                            anchors.right: parent.right
                            text: sheet.screenModel.calcGrossText
                            color: "white"
                            font.bold: true
                            font.pixelSize: 18
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.24)
                    }
                    Item {
                        width: parent.width
                        height: netValue.implicitHeight
                        Label {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "NET TOTAL:"
                            color: Theme.accent
                            font.bold: true
                            font.pixelSize: 18
                        }
                        Label {
                            id: netValue
                            objectName: "calcNetText"
                            anchors.right: parent.right
                            text: sheet.screenModel.calcNetText
                            color: Theme.green
                            font.bold: true
                            font.pixelSize: 22
                        }
                    }
                }
            }
        }
    }
}
