// The yardstick of the start-up bench: the least a Qt Quick Controls window of this kind costs. One
// Material (dark) window of the application's size with a column of text fields and a button, nothing
// else. It prints the same timing lines as the application ("Startup: first frame ... at N ms", and
// "Frame N at ..." for each frame) on stderr.
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

double bootClockMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Milliseconds since the process started (its start time from /proc, in clock ticks since boot).
double msSinceProcessStart() {
    static const double start = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return bootClockMs();
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() < 20
                   ? bootClockMs()
                   : fields.at(19).toDouble() * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }();
    return bootClockMs() - start;
}

const char* const windowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 480
    height: 860
    visible: true
    title: "Bare window"
    color: "#1A232E"
    Material.theme: Material.Dark
    Material.accent: "#C5A059"
    Material.background: "#1A232E"

    Column {
        anchors.centerIn: parent
        width: 360
        spacing: 16
        TextField { width: parent.width; placeholderText: "E-mail" }
        TextField { width: parent.width; placeholderText: "Password"; echoMode: TextInput.Password }
        TextField { width: parent.width; placeholderText: "Name" }
        Button { width: parent.width; text: "SIGN IN"; highlighted: true }
    }
}
)";

std::atomic<int> frames{0};

} // namespace

int main(int argc, char* argv[]) {
    std::fprintf(stderr, "Startup: main() at %.0f ms\n", msSinceProcessStart());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(windowQml), QUrl(QStringLiteral("bare.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    std::fprintf(stderr, "Startup: QML engine loaded at %.0f ms\n", msSinceProcessStart());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            const int frame = ++frames;
            if (frame == 1)
                std::fprintf(stderr, "Startup: first frame of bare window at %.0f ms\n",
                             msSinceProcessStart());
            std::fprintf(stderr, "Frame %d at %.0f ms\n", frame, msSinceProcessStart());
        },
        Qt::DirectConnection);
    return app.exec();
}
