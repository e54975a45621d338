import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvenHours

// The main window: the selected tab's screen above a bottom navigation bar. Only the selected tab's
// screen exists; switching tabs builds the new one afresh.
Item {
    id: container
    objectName: "mainContainer"
    property int currentTab: 0

    FirstFrame {
        objectName: "mainFirstFrame"
        onDrawn: { Controllers.profile.loadProfile(); UpdateCheck.checkUpdate(container, Controllers.workLogs) }
    }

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
            implicitHeight: 64
            position: TabBar.Footer
            currentIndex: container.currentTab
            onCurrentIndexChanged: container.currentTab = currentIndex
            background: Rectangle { color: Theme.panel }

            Repeater {
                model: [["Tracker", "bolt"], ["History", "history"], ["Reports", "analytics"], ["Profile", "person"]]
                delegate: TabButton {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property color tint: tabs.currentIndex === index ? Theme.accent : Theme.dim
                    objectName: "tab" + modelData[0]
                    text: modelData[0]
                    height: tabs.height
                    Accessible.name: modelData[0]
                    Accessible.onPressAction: container.currentTab = index

                    contentItem: Column {
                        spacing: 2
                        MaterialIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tab.modelData[1]
                            size: 24
                            color: tab.tint
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tab.text
                            font.pixelSize: 12
                            color: tab.tint
                        }
                    }
                }
            }
        }
    }

    Component { id: tracker; TimerScreen {} }
    Component { id: history; HistoryScreen {} }
    Component { id: reports; StatsScreen {} }
    Component { id: profile; ProfileScreen {} }
}
