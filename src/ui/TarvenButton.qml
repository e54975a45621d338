import QtQuick
import QtQuick.Controls

// The application's button: its accessible name is its label and a screen reader's press action
// clicks it (Quick Controls' own Button ignores that action).
Button {
    font.capitalization: Font.MixedCase
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
