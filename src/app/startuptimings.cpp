#include "app/startuptimings.h"

#include "app/appwiring.h"

#include <QFile>
#include <QLoggingCategory>
#include <QQuickWindow>

#include <atomic>
#include <ctime>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcStartupTiming, "tarven.startup.timing", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "tarven.frames", QtWarningMsg)

namespace {

#ifdef Q_OS_LINUX
// The process's start time and the current time, both in milliseconds since boot.
double bootClockMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double processStartMs() {
    static const double start = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return bootClockMs();
        const QByteArray text = stat.readAll();
        // Fields after the command name (which may hold spaces) start after the last ')'; the start
        // time is field 22, the 20th after it.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20)
            return bootClockMs();
        return fields.at(19).toDouble() * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }();
    return start;
}
#endif

// The screen whose first frame is awaited: set on the UI thread when the root's screen changes, taken
// by the render thread at the next synchronisation (the first that carries the new screen), and logged
// when that frame has been presented.
std::atomic<const char*> pendingScreen{nullptr};
std::atomic<const char*> syncedScreen{nullptr};
std::atomic<int> frames{0};

} // namespace

namespace StartupTimings {

double msSinceProcessStart() {
#ifdef Q_OS_LINUX
    return bootClockMs() - processStartMs();
#else
    return 0.0;
#endif
}

void markMain() {
    if (lcStartupTiming().isInfoEnabled())
        qCInfo(lcStartupTiming, "Startup: main() at %.0f ms", msSinceProcessStart());
}

void markEngineLoaded() {
    qCInfo(lcStartupTiming, "Startup: QML engine loaded at %.0f ms", msSinceProcessStart());
}

void watchFrames(QQuickWindow* window, const AuthController& auth) {
    const bool timings = lcStartupTiming().isInfoEnabled();
    if (!window || (!timings && !lcFrames().isInfoEnabled()))
        return;
    if (timings) {
        pendingScreen = AppWiring::screenName(AuthController::AuthStatus(auth.statusIndex()));
        QObject::connect(&auth, &AuthController::changed, window,
                         [&auth, shown = auth.statusIndex()]() mutable {
                             if (auth.statusIndex() == shown)
                                 return;
                             shown = auth.statusIndex();
                             pendingScreen = AppWiring::screenName(AuthController::AuthStatus(shown));
                         });
        // Both run on the render thread (the UI thread waits during synchronisation).
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [] {
                if (const char* screen = pendingScreen.exchange(nullptr))
                    syncedScreen = screen;
            },
            Qt::DirectConnection);
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            const int frame = ++frames;
            if (const char* screen = syncedScreen.exchange(nullptr))
                qCInfo(lcStartupTiming, "Startup: first frame of %s at %.0f ms", screen,
                       msSinceProcessStart());
            qCInfo(lcFrames, "Frame %d at %.0f ms", frame, msSinceProcessStart());
        },
        Qt::DirectConnection);
}

} // namespace StartupTimings
