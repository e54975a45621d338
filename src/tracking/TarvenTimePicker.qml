pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TarvenHours

// A time picker with a clock dial: first the hour, then the minute. On the 24-hour clock the dial has
// two rings (00-11 outside, 12-23 inside); on the 12-hour clock one ring of 12, 1 ... 11 and an AM/PM
// choice. Keys: Up/Down change the hour or minute being chosen, Left/Right switch between them,
// Enter picks, Escape cancels.
Popup {
    id: picker
    objectName: "timePicker"

    property bool use24h: true
    property int hour: 0
    property int minute: 0
    property bool choosingMinute: false

    // OK was pressed with this time. Cancelling sends nothing.
    signal picked(int hour, int minute)

    function openAt(h, m) {
        hour = h
        minute = m
        choosingMinute = false
        open()
    }
    function accept() {
        picked(hour, minute)
        close()
    }
    function hourLabel(h) {
        if (use24h)
            return (h < 10 ? "0" : "") + h
        return String(h % 12 === 0 ? 12 : h % 12)
    }
    function twoDigits(n) {
        return (n < 10 ? "0" : "") + n
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Closes at once: a picker still fading out when its dialog goes would be deleted halfway and
    // leave the window blocked.
    exit: null
    Material.theme: Material.Dark
    Material.accent: Theme.accent

    background: Rectangle {
        radius: 15
        color: Theme.panel
    }
    // A dark veil behind the dialog (the style's own is light on the dark theme).
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    contentItem: ColumnLayout {
        id: body
        spacing: 14
        focus: true

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                const step = event.key === Qt.Key_Up ? 1 : -1
                if (picker.choosingMinute)
                    picker.minute = (picker.minute + step + 60) % 60
                else
                    picker.hour = (picker.hour + step + 24) % 24
                event.accepted = true
            } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                picker.choosingMinute = event.key === Qt.Key_Right
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                picker.accept()
                event.accepted = true
            }
        }

        Label {
            text: "SELECT TIME"
            color: Theme.dim
            font.pixelSize: 12
            font.letterSpacing: 1
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6

            TarvenButton {
                objectName: "timePickerHour"
                flat: true
                text: picker.hourLabel(picker.hour)
                font.pixelSize: 40
                Material.foreground: picker.choosingMinute ? "white" : Theme.accent
                onClicked: picker.choosingMinute = false
            }
            Label {
                text: ":"
                font.pixelSize: 40
                color: "white"
            }
            TarvenButton {
                objectName: "timePickerMinute"
                flat: true
                text: picker.twoDigits(picker.minute)
                font.pixelSize: 40
                Material.foreground: picker.choosingMinute ? Theme.accent : "white"
                onClicked: picker.choosingMinute = true
            }
            ColumnLayout {
                visible: !picker.use24h
                spacing: 0
                TarvenButton {
                    objectName: "timePickerAm"
                    flat: true
                    text: "AM"
                    Material.foreground: picker.hour < 12 ? Theme.accent : Theme.dim
                    onClicked: if (picker.hour >= 12) picker.hour -= 12
                }
                TarvenButton {
                    objectName: "timePickerPm"
                    flat: true
                    text: "PM"
                    Material.foreground: picker.hour >= 12 ? Theme.accent : Theme.dim
                    onClicked: if (picker.hour < 12) picker.hour += 12
                }
            }
        }

        Rectangle {
            id: dial
            objectName: "timeDial"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 256
            implicitHeight: 256
            radius: width / 2
            color: Theme.background

            readonly property real outer: width / 2 - 24
            readonly property real inner: outer - 38
            // The value the hand points at: its ring and its place on the ring (0-11 for hours,
            // 0-59 for minutes).
            readonly property bool handInner: !picker.choosingMinute && picker.use24h && picker.hour >= 12
            readonly property real handAngle: picker.choosingMinute ? picker.minute * 6 : (picker.hour % 12) * 30
            readonly property real handLength: handInner ? inner : outer

            function pickAt(x, y, release) {
                const dx = x - width / 2
                const dy = y - height / 2
                let angle = Math.atan2(dx, -dy) * 180 / Math.PI
                if (angle < 0)
                    angle += 360
                if (picker.choosingMinute) {
                    picker.minute = Math.round(angle / 6) % 60
                    return
                }
                const place = Math.round(angle / 30) % 12
                if (picker.use24h) {
                    const innerRing = Math.sqrt(dx * dx + dy * dy) < (outer + inner) / 2
                    picker.hour = place + (innerRing ? 12 : 0)
                } else {
                    picker.hour = place + (picker.hour >= 12 ? 12 : 0)
                }
                if (release)
                    picker.choosingMinute = true
            }

            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => dial.pickAt(mouse.x, mouse.y, false)
                onPositionChanged: (mouse) => dial.pickAt(mouse.x, mouse.y, false)
                onReleased: (mouse) => dial.pickAt(mouse.x, mouse.y, true)
            }

            Rectangle {
                // The hand, from the centre to the chosen value.
                width: 2
                height: dial.handLength
                color: Theme.accent
                antialiasing: true
                x: dial.width / 2 - 1
                y: dial.height / 2 - height
                transformOrigin: Item.Bottom
                rotation: dial.handAngle
            }
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
                anchors.centerIn: parent
            }

            Repeater {
                // Hours: 12 on the outer ring, and 12 more inside on the 24-hour clock. Minutes: every
                // fifth minute.
                model: picker.choosingMinute ? 12 : (picker.use24h ? 24 : 12)
                delegate: AbstractButton {
                    id: mark
                    required property int index
                    readonly property bool innerRing: index >= 12
                    readonly property int place: index % 12
                    readonly property int value: picker.choosingMinute ? place * 5
                                                 : (picker.use24h ? index : place + (picker.hour >= 12 ? 12 : 0))
                    readonly property bool chosen: picker.choosingMinute ? picker.minute === value : picker.hour === value
                    readonly property real ring: innerRing ? dial.inner : dial.outer
                    objectName: (picker.choosingMinute ? "minuteMark" : "hourMark") + value
                    width: 40
                    height: 40
                    focusPolicy: Qt.NoFocus
                    x: dial.width / 2 + ring * Math.sin(place * Math.PI / 6) - width / 2
                    y: dial.height / 2 - ring * Math.cos(place * Math.PI / 6) - height / 2
                    text: picker.choosingMinute ? picker.twoDigits(value) : picker.hourLabel(value)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: {
                        if (picker.choosingMinute) {
                            picker.minute = value
                        } else {
                            picker.hour = value
                            picker.choosingMinute = true
                        }
                    }
                    background: Rectangle {
                        radius: 20
                        color: mark.chosen ? Theme.accent : "transparent"
                    }
                    contentItem: Text {
                        text: mark.text
                        color: mark.chosen ? "black" : (mark.innerRing ? Theme.lightGrey : "white")
                        font.pixelSize: mark.innerRing ? 13 : 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            TarvenButton {
                objectName: "timePickerCancel"
                flat: true
                text: "CANCEL"
                Material.foreground: Theme.accent
                onClicked: picker.close()
            }
            TarvenButton {
                objectName: "timePickerOk"
                flat: true
                text: "OK"
                Material.foreground: Theme.accent
                onClicked: picker.accept()
            }
        }
    }
}
