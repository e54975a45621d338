// Start-up, memory and idle figures of the application beside a bare Qt Quick Controls window, each run
// as its own process in a private X server (Xvfb, OpenGL through llvmpipe), as a user's session would:
//   - time from process start to the first frame: the bare window; the application signed out (sign-in
//     screen); the application with a stored session against the reference backend and its demo data
//     (main window);
//   - resident memory (VmRSS) after 3 s idle on each, and signed in on the History tab;
//   - CPU time over 30 s idle and frames drawn meanwhile; frames with the stopwatch running;
//   - resident memory on the History tab with no work logs and with 100,000.
// The application runs with private HOME and XDG folders and no session bus, so it never touches the
// user's data or keyring. Its own timings come from the logging categories tarven.startup.timing and
// tarven.frames. The window is clicked with xdotool (the History tab, the stopwatch's play button).
//
// Usage: bench_startup [--smoke] [--runs N] [--idle SECONDS] [--logs N]
//   --smoke: one run of each, short idle, 2,000 logs: shows that the bench works, in seconds.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Window geometry of the application (Main.qml): 480 x 860, at the origin of a screen without a window
// manager. The bottom navigation bar is 64 px high with four equal tabs. The stopwatch's play button is
// the first of the three round buttons below the clock on the Tracker tab (measured from a screenshot).
constexpr int windowWidth = 480;
constexpr int windowHeight = 860;
constexpr int playButtonX = 130;
constexpr int playButtonY = 525;

void pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
}

// A failure ends the bench through main, so that every child process is stopped on the way.
struct Failure {
    QString why;
};
[[noreturn]] void fail(const QString& why) {
    throw Failure{why};
}

// A private X server on a free display number, stopped with the object.
class XServer {
public:
    bool start() {
        for (int n = 90; n < 200; ++n) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) || QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)))
                continue;
            m_display = u":%1"_s.arg(n);
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(u"Xvfb"_s, {m_display, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s,
                                        u"tcp"_s, u"-noreset"_s});
            if (!m_process.waitForStarted(5000))
                return false;
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
                if (QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)))
                    return true;
                QThread::msleep(20);
            }
            m_process.waitForFinished(100); // lost the race for this number: try the next
        }
        return false;
    }
    ~XServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // our own child, by its process id
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// One started program with its stderr collected line by line and the moment each line arrived.
class Program {
public:
    Program(const QString& path, const QStringList& arguments, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] {
            m_buffer += m_process.readAll();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                m_lines.push_back({QString::fromUtf8(m_buffer.left(end)), m_clock.nsecsElapsed() / 1e6});
                m_buffer.remove(0, end + 1);
            }
        });
        m_clock.start();
        m_process.start(path, arguments);
        if (!m_process.waitForStarted(10000))
            fail(u"cannot start "_s + path);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // our own child, by its process id
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Waits for a line containing `needle`; the time (ms since the start call) it arrived, or nullopt.
    std::optional<double> waitForLine(const QString& needle, int timeoutMs, QString* line = nullptr) {
        QDeadlineTimer deadline(timeoutMs);
        std::size_t seen = 0;
        while (true) {
            for (; seen < m_lines.size(); ++seen) {
                if (m_lines[seen].text.contains(needle)) {
                    if (line)
                        *line = m_lines[seen].text;
                    return m_lines[seen].at;
                }
            }
            if (deadline.hasExpired() || !running())
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    }
    // The number in "<prefix> at N ms" as the program logged it, or -1.
    double loggedMs(const QString& prefix) const {
        static const QRegularExpression number(u" at (\\d+) ms"_s);
        for (const auto& line : m_lines)
            if (line.text.startsWith(prefix)) {
                const auto match = number.match(line.text);
                if (match.hasMatch())
                    return match.captured(1).toDouble();
            }
        return -1;
    }
    // Frames presented so far ("Frame N at ..." lines).
    int frames() {
        QCoreApplication::processEvents();
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [](const Line& l) { return l.text.startsWith(u"Frame "_s); }));
    }
    QString log() const {
        QStringList out;
        for (const auto& line : m_lines)
            out << line.text;
        return out.join(u'\n');
    }

    // Resident memory in KiB (VmRSS), or -1.
    qint64 rssKiB() const {
        QFile status(u"/proc/%1/status"_s.arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
    // CPU time used so far (user + system) in clock ticks, or -1.
    qint64 cpuTicks() const {
        QFile stat(u"/proc/%1/stat"_s.arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() < 13 ? -1 : fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }

private:
    struct Line {
        QString text;
        double at;
    };
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_buffer;
    std::vector<Line> m_lines;
};

// A private home for one kind of run: HOME, XDG folders, no session bus (so no keyring is used).
class Home {
public:
    explicit Home(const QString& display) {
        QDir root(m_dir.path());
        for (const char* sub : {"config", "data", "cache", "runtime"})
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root.filePath(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"HOME"_s, m_dir.path());
        m_env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        m_env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
        m_env.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache"_s));
        m_env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
        m_env.insert(u"DISPLAY"_s, display);
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        m_env.insert(u"QT_LOGGING_RULES"_s, u"tarven.startup.timing.info=true;tarven.frames.info=true"_s);
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_QUICK_BACKEND", "WAYLAND_DISPLAY",
                                 "QT_QUICK_CONTROLS_STYLE", "QSG_RENDER_LOOP"})
            m_env.remove(QString::fromLatin1(name));
    }
    const QProcessEnvironment& env() const { return m_env; }
    void setService(const QString& apiUrl) { m_env.insert(u"TARVEN_API_BASE_URL"_s, apiUrl); }
    // A session stored by an earlier run (values in the clear; the application seals them at its next
    // save).
    void storeSession(const QString& access, const QString& refresh) {
        QSettings settings(m_env.value(u"XDG_CONFIG_HOME"_s) + u"/tarven-hours/tarven-hours.ini"_s,
                           QSettings::IniFormat);
        settings.setValue(u"tarven_access_token"_s, access);
        settings.setValue(u"tarven_refresh_token"_s, refresh);
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// The reference backend on a free loopback port with a private data folder and the demo account.
class Server {
public:
    Server(const QString& path, const QString& password) {
        const QString data = m_dir.path();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, {u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s, u"--database"_s,
                               data + u"/tarven.sqlite3"_s, u"--outbox"_s, data + u"/outbox"_s,
                               u"--releases"_s, data + u"/releases"_s, u"--seed-demo-if-empty"_s,
                               u"--demo-password"_s, password, u"--quiet"_s});
        if (!m_process.waitForStarted(10000))
            fail(u"cannot start the reference backend "_s + path);
        static const QRegularExpression listening(u"listening on (http://\\S+)"_s);
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            out += m_process.readAll();
            const auto match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                m_base = match.captured(1);
                return;
            }
        }
        fail(u"the reference backend did not come up: "_s + QString::fromUtf8(out));
    }
    ~Server() {
        m_process.terminate(); // our own child, by its process id
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString apiUrl() const { return m_base + u"/api"_s; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_base;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
};

HttpResult http(QNetworkAccessManager& net, const QByteArray& method, const QString& url,
                const QByteArray& body = {}, const QString& token = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setTransferTimeout(120000);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = net.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return result;
}

// Clicks at (x, y) inside the window of process `pid` with xdotool on the private display (the window
// is raised first: several may overlap on a screen without a window manager).
bool clickAt(const QProcessEnvironment& env, qint64 pid, int x, int y) {
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid),
                              u"windowraise"_s, u"mousemove"_s, u"--window"_s, u"%1"_s, QString::number(x),
                              QString::number(y), u"click"_s, u"1"_s});
    const bool ok = tool.waitForFinished(10000) && tool.exitCode() == 0;
    pump(100);
    return ok;
}

QPoint tabCentre(int tab) {
    return {windowWidth / 8 + tab * windowWidth / 4, windowHeight - 32};
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct StartRun {
    double startMs = -1;  // driver: process start to the first frame's line
    double ownMs = -1;    // the program's own figure (process start per /proc to frame presented)
    double mainMs = -1;   // process start to main()
    double engineMs = -1; // process start to QML engine loaded
    double rssKiB = -1;   // after 3 s idle
    double historyRssKiB = -1;
};

struct Figures {
    std::vector<StartRun> runs;
    double med(double StartRun::*field) const {
        std::vector<double> values;
        for (const auto& r : runs)
            if (r.*field >= 0)
                values.push_back(r.*field);
        return median(values);
    }
};

const int frameTimeoutMs = 60000;

StartRun startOnce(const QString& program, const Home& home, const QString& firstFrameOf, bool history,
                   int settleMs) {
    StartRun run;
    Program app(program, {}, home.env());
    const QString needle = u"Startup: first frame of "_s + firstFrameOf;
    const auto at = app.waitForLine(needle, frameTimeoutMs);
    if (!at)
        fail(u"no first frame of %1 from %2:\n%3"_s.arg(firstFrameOf, program, app.log()));
    run.startMs = *at;
    run.ownMs = app.loggedMs(needle);
    run.mainMs = app.loggedMs(u"Startup: main()"_s);
    run.engineMs = app.loggedMs(u"Startup: QML engine loaded"_s);
    pump(settleMs);
    run.rssKiB = static_cast<double>(app.rssKiB());
    if (history) {
        const QPoint tab = tabCentre(1);
        if (!clickAt(home.env(), app.pid(), tab.x(), tab.y()))
            fail(u"xdotool could not click the History tab"_s);
        pump(settleMs);
        run.historyRssKiB = static_cast<double>(app.rssKiB());
    }
    return run;
}

// RSS on the History tab once the list has arrived and the memory has settled.
qint64 historyRss(const QString& program, const Home& home, int settleMs, int* frames = nullptr) {
    Program app(program, {}, home.env());
    if (!app.waitForLine(u"Startup: first frame of main window"_s, frameTimeoutMs))
        fail(u"no main window:\n"_s + app.log());
    const QPoint tab = tabCentre(1);
    if (!clickAt(home.env(), app.pid(), tab.x(), tab.y()))
        fail(u"xdotool could not click the History tab"_s);
    // Wait until resident memory has stopped moving for a while (the list is fetched and decoded).
    qint64 last = -1;
    int steady = 0;
    QDeadlineTimer deadline(120000);
    while (steady < 4 && !deadline.hasExpired()) {
        pump(500);
        const qint64 now = app.rssKiB();
        steady = (last > 0 && std::abs(now - last) < 256) ? steady + 1 : 0;
        last = now;
    }
    pump(settleMs);
    if (frames)
        *frames = app.frames();
    if (app.log().contains(u"WorkLogs refresh error"_s))
        std::fprintf(stderr, "note: the application could not load the work logs:\n%s\n",
                     qPrintable(app.log()));
    return app.rssKiB();
}

QByteArray manyLogs(int count) {
    QByteArray body = "{\"logs\":[";
    body.reserve(count * 240 + 16);
    for (int i = 0; i < count; ++i) {
        const int day = i % 28 + 1;
        const int month = i / 28 % 12 + 1;
        const int year = 2000 + i / 336;
        const QByteArray date = QByteArray::number(year) + '-' +
                                QByteArray::number(month).rightJustified(2, '0') + '-' +
                                QByteArray::number(day).rightJustified(2, '0');
        if (i)
            body += ',';
        body += "{\"project_name\":\"Project " + QByteArray::number(i % 37) + "\",\"start_time\":\"" + date +
                "T08:00:00.000\",\"end_time\":\"" + date +
                "T16:30:00.000\",\"hourly_rate\":25.0,\"daily_flat_rate\":0.0,\"break_minutes\":30,"
                "\"include_break\":false,\"saved_tax\":21.0}";
    }
    body += "]}";
    return body;
}

QString mb(double kib) {
    return kib < 0 ? u"-"_s : QString::number(kib / 1024.0, 'f', 1) + u" MB"_s;
}
QString ms(double value) {
    return value < 0 ? u"-"_s : QString::number(value, 'f', 0) + u" ms"_s;
}

void row(const QString& figure, const QString& ours, const QString& bare, const QString& compare,
         const QString& goal) {
    std::printf("| %-46s | %-12s | %-12s | %-14s | %-26s |\n", qPrintable(figure), qPrintable(ours),
                qPrintable(bare), qPrintable(compare), qPrintable(goal));
}

} // namespace

int run(QCoreApplication& app);

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        return run(app);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(failure.why));
        return 1;
    }
}

int run(QCoreApplication& app) {
    QCommandLineParser parser;
    parser.addOption({u"smoke"_s, u"One quick run of each, short idle."_s});
    parser.addOption({u"runs"_s, u"Measured start-ups per program."_s, u"n"_s, u"5"_s});
    parser.addOption({u"idle"_s, u"Seconds of idle for the CPU figure."_s, u"s"_s, u"30"_s});
    parser.addOption({u"logs"_s, u"Work logs for the large-account figure."_s, u"n"_s, u"100000"_s});
    parser.addOption({u"app"_s, u"Application program."_s, u"path"_s, QStringLiteral(TARVEN_APP_BINARY)});
    parser.addOption({u"bare"_s, u"Bare window program."_s, u"path"_s, QStringLiteral(BARE_WINDOW_BINARY)});
    parser.addOption({u"server"_s, u"Reference backend."_s, u"path"_s, QStringLiteral(TARVEN_SERVER_BINARY)});
    parser.process(app);
    const bool smoke = parser.isSet(u"smoke"_s);
    const int runs = smoke ? 1 : std::max(1, parser.value(u"runs"_s).toInt());
    const int warmups = smoke ? 0 : 1;
    const int idleSeconds = smoke ? 2 : std::max(1, parser.value(u"idle"_s).toInt());
    const int logCount = smoke ? 2000 : std::max(1, parser.value(u"logs"_s).toInt());
    const int settleMs = smoke ? 1000 : 3000;
    const QString appPath = parser.value(u"app"_s);
    const QString barePath = parser.value(u"bare"_s);

    XServer x;
    if (!x.start())
        fail(u"cannot start Xvfb"_s);
    const QString password = u"bench-only-password"_s;
    Server server(parser.value(u"server"_s), password);
    QNetworkAccessManager net;
    const auto login = http(net, "POST", server.apiUrl() + u"/auth/login"_s,
                            QJsonDocument(QJsonObject{{u"email"_s, u"demo@example.com"_s},
                                                      {u"password"_s, password},
                                                      {u"deviceId"_s, QJsonValue()}})
                                .toJson(QJsonDocument::Compact));
    const QJsonObject session = QJsonDocument::fromJson(login.body).object();
    const QString access = session.value(u"accessToken"_s).toString();
    if (login.status != 200 || access.isEmpty())
        fail(u"cannot sign in to the reference backend: "_s + QString::fromUtf8(login.body));

    Home bareHome(x.display());
    Home outHome(x.display());
    outHome.setService(server.apiUrl());
    Home inHome(x.display());
    inHome.setService(server.apiUrl());
    inHome.storeSession(access, session.value(u"refreshToken"_s).toString());

    // Start-ups, alternating the programs so that all see the same machine load; the first round warms
    // the caches (shaders, fonts) and is not counted.
    Figures bare, out, in;
    std::fprintf(stderr, "Start-ups: %d measured runs each on %s\n", runs, qPrintable(x.display()));
    for (int i = 0; i < warmups + runs; ++i) {
        StartRun b = startOnce(barePath, bareHome, u"bare window"_s, false, settleMs);
        StartRun o = startOnce(appPath, outHome, u"sign-in"_s, false, settleMs);
        StartRun n = startOnce(appPath, inHome, u"main window"_s, true, settleMs);
        if (i >= warmups) {
            bare.runs.push_back(b);
            out.runs.push_back(o);
            in.runs.push_back(n);
        }
    }

    // Idle: all three at once, then CPU time and frames over the same seconds.
    std::fprintf(stderr, "Idle: %d s\n", idleSeconds);
    auto bareIdle = std::make_unique<Program>(barePath, QStringList(), bareHome.env());
    auto outIdle = std::make_unique<Program>(appPath, QStringList(), outHome.env());
    auto inIdle = std::make_unique<Program>(appPath, QStringList(), inHome.env());
    if (!bareIdle->waitForLine(u"Startup: first frame"_s, frameTimeoutMs) ||
        !outIdle->waitForLine(u"Startup: first frame of sign-in"_s, frameTimeoutMs) ||
        !inIdle->waitForLine(u"Startup: first frame of main window"_s, frameTimeoutMs))
        fail(u"a program did not show its window for the idle run"_s);
    pump(settleMs);
    Program* idlers[] = {bareIdle.get(), outIdle.get(), inIdle.get()};
    qint64 ticks[3];
    int frames[3];
    for (int i = 0; i < 3; ++i) {
        ticks[i] = idlers[i]->cpuTicks();
        frames[i] = idlers[i]->frames();
    }
    pump(idleSeconds * 1000);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double cpu[3];
    int idleFrames[3];
    for (int i = 0; i < 3; ++i) {
        cpu[i] = (idlers[i]->cpuTicks() - ticks[i]) / tick / idleSeconds * 100.0;
        idleFrames[i] = idlers[i]->frames() - frames[i];
    }

    // The stopwatch running on the Tracker tab: frames over a few seconds, with the other windows closed
    // so that the click reaches the signed-in window.
    bareIdle.reset();
    outIdle.reset();
    pump(500);
    const int runSeconds = smoke ? 2 : 5;
    const QPoint play(playButtonX, playButtonY);
    clickAt(inHome.env(), inIdle->pid(), play.x(), play.y());
    pump(1500);
    const int runFrames0 = inIdle->frames();
    const qint64 runTicks0 = inIdle->cpuTicks();
    pump(runSeconds * 1000);
    const int runFrames = inIdle->frames() - runFrames0;
    const double runCpu = (inIdle->cpuTicks() - runTicks0) / tick / runSeconds * 100.0;
    clickAt(inHome.env(), inIdle->pid(), play.x(), play.y()); // hold the session again
    pump(500);
    const int afterHold0 = inIdle->frames();
    pump(smoke ? 1000 : 3000);
    const int afterHoldFrames = inIdle->frames() - afterHold0;
    // One copy per home: the History runs below use the signed-in home again.
    inIdle.reset();

    // Large account: the History tab with no work logs and with many.
    std::fprintf(stderr, "History: no logs, then %d logs\n", logCount);
    const auto list = http(net, "GET", server.apiUrl() + u"/work-logs"_s, {}, access);
    for (const QJsonValue& log : QJsonDocument::fromJson(list.body).array())
        http(net, "DELETE", server.apiUrl() + u"/work-logs/"_s + log.toObject().value(u"id"_s).toString(), {},
             access);
    const qint64 noLogsRss = historyRss(appPath, inHome, settleMs);
    const auto imported =
        http(net, "POST", server.apiUrl() + u"/work-logs/bulk-import"_s, manyLogs(logCount), access);
    if (imported.status != 201)
        fail(u"bulk import failed: %1 %2"_s.arg(imported.status)
                 .arg(QString::fromUtf8(imported.body.left(300))));
    const qint64 answerBytes = http(net, "GET", server.apiUrl() + u"/work-logs"_s, {}, access).body.size();
    const qint64 manyRss = historyRss(appPath, inHome, settleMs);

    // The table.
    const double bareStart = bare.med(&StartRun::startMs);
    const double bareRss = bare.med(&StartRun::rssKiB);
    auto ratio = [](double a, double b) { return b > 0 ? QString::number(a / b, 'f', 2) + u"x"_s : u"-"_s; };
    auto diff = [](double a, double b) { return QString::asprintf("%+.1f MB", (a - b) / 1024.0); };
    auto met = [](bool ok) { return ok ? u" (met)"_s : u" (NOT met)"_s; };
    std::printf(
        "\nTarven Hours beside a bare Qt Quick Controls window (Xvfb, OpenGL/llvmpipe, %s, median of %d)\n\n",
        smoke ? "smoke run" : "full run", runs);
    row(u"figure"_s, u"ours"_s, u"bare window"_s, u"ratio / diff"_s, u"goal"_s);
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(48, '-').constData(), QByteArray(14, '-').constData(),
                QByteArray(14, '-').constData(), QByteArray(16, '-').constData(),
                QByteArray(28, '-').constData());
    const double outStart = out.med(&StartRun::startMs);
    const double inStart = in.med(&StartRun::startMs);
    row(u"start to first frame, signed out (sign-in)"_s, ms(outStart), ms(bareStart),
        ratio(outStart, bareStart), u"<= 1.20x"_s + met(outStart <= 1.2 * bareStart));
    row(u"start to first frame, stored session (main)"_s, ms(inStart), ms(bareStart),
        ratio(inStart, bareStart), u"<= 1.20x"_s + met(inStart <= 1.2 * bareStart));
    row(u"  own timing: process start to main()"_s, ms(out.med(&StartRun::mainMs)),
        ms(bare.med(&StartRun::mainMs)), u""_s, u""_s);
    row(u"  own timing: QML engine loaded"_s, ms(out.med(&StartRun::engineMs)),
        ms(bare.med(&StartRun::engineMs)), u""_s, u""_s);
    row(u"  own timing: first frame, signed out"_s, ms(out.med(&StartRun::ownMs)),
        ms(bare.med(&StartRun::ownMs)), u""_s, u""_s);
    row(u"  own timing: first frame, main window"_s, ms(in.med(&StartRun::ownMs)),
        ms(bare.med(&StartRun::ownMs)), u""_s, u""_s);
    const double outRss = out.med(&StartRun::rssKiB);
    const double inRss = in.med(&StartRun::rssKiB);
    const double histRss = in.med(&StartRun::historyRssKiB);
    row(u"RSS after 3 s idle, signed out"_s, mb(outRss), mb(bareRss), diff(outRss, bareRss),
        u"<= bare + 25 MB"_s + met(outRss <= bareRss + 25 * 1024));
    row(u"RSS after 3 s idle, signed in (Tracker)"_s, mb(inRss), mb(bareRss), diff(inRss, bareRss), u""_s);
    row(u"RSS after 3 s idle, signed in (History, demo)"_s, mb(histRss), mb(bareRss), diff(histRss, bareRss),
        u"<= bare + 40 MB"_s + met(histRss <= bareRss + 40 * 1024));
    const auto cpuText = [](double v) { return QString::number(v, 'f', 2) + u" %"_s; };
    row(u"CPU over %1 s idle, signed out"_s.arg(idleSeconds), cpuText(cpu[1]), cpuText(cpu[0]), u""_s,
        u"0 %"_s + met(cpu[1] < 0.05));
    row(u"CPU over %1 s idle, signed in (stopped)"_s.arg(idleSeconds), cpuText(cpu[2]), cpuText(cpu[0]),
        u""_s, u"0 %"_s + met(cpu[2] < 0.05));
    row(u"frames over %1 s idle, signed out"_s.arg(idleSeconds), QString::number(idleFrames[1]),
        QString::number(idleFrames[0]), u""_s, u"0"_s + met(idleFrames[1] == 0));
    row(u"frames over %1 s idle, signed in (stopped)"_s.arg(idleSeconds), QString::number(idleFrames[2]),
        QString::number(idleFrames[0]), u""_s, u"0"_s + met(idleFrames[2] == 0));
    row(u"frames over %1 s, stopwatch running"_s.arg(runSeconds), QString::number(runFrames), u"-"_s,
        QString::number(double(runFrames) / runSeconds, 'f', 2) + u"/s"_s,
        u"1/s"_s + met(std::abs(runFrames - runSeconds) <= 1));
    row(u"CPU, stopwatch running"_s, cpuText(runCpu), u"-"_s, u""_s, u""_s);
    row(u"frames over %1 s after holding the stopwatch"_s.arg(smoke ? 1 : 3),
        QString::number(afterHoldFrames), u"-"_s, u""_s, u"0"_s + met(afterHoldFrames == 0));
    row(u"RSS on History, no work logs"_s, mb(noLogsRss), mb(bareRss), diff(noLogsRss, bareRss), u""_s);
    row(u"RSS on History, %1 work logs"_s.arg(logCount), mb(manyRss), mb(noLogsRss),
        diff(manyRss, noLogsRss) + u" vs none"_s, u""_s);
    std::printf("\n%d work logs: the list answer is %.1f MB, %.0f bytes of memory per log beyond no logs.\n",
                logCount, answerBytes / 1048576.0, (manyRss - noLogsRss) * 1024.0 / logCount);
    return 0;
}
