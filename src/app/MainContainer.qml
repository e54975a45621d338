import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window: the selected tab's screen above a bottom navigation bar. Only the selected tab's
// screen exists; switching tabs builds the new one afresh.
Item {
    id: container
    objectName: "mainContainer"
    property int currentTab: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            objectName: "tabScreen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: [tracker, history, reports, profile][container.currentTab]
        }

        TabBar {
            id: tabs
            objectName: "bottomNavigation"
            Layout.fillWidth: true
            position: TabBar.Footer
            currentIndex: container.currentTab
            onCurrentIndexChanged: container.currentTab = currentIndex

            Repeater {
                model: [["Tracker", "bolt"], ["History", "history"], ["Reports", "analytics"], ["Profile", "person"]]
                delegate: TabButton {
                    required property var modelData
                    required property int index
                    objectName: "tab" + modelData[0]
                    text: modelData[0]
                    Accessible.name: modelData[0]
                    Accessible.onPressAction: clicked()
                }
            }
        }
    }

    Component { id: tracker; TimerScreen {} }
    Component { id: history; HistoryScreen {} }
    Component { id: reports; StatsScreen {} }
    Component { id: profile; ProfileScreen {} }
}
