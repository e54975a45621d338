// The real application program, started as a user would start it: with a stored session against a
// service that never answers, with options after the program name that Qt must not read, and with a
// reset link handed over by a second launch while the first is still starting. The program names
// the screen it shows in one diagnostic line per change ("Screen: sign-in").
#include "fakebackend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// One run of the program with its own folders (configuration, data, runtime) and service.
class AppRun {
public:
    explicit AppRun(const QUrl& service, int timeLimitMs = 600) {
        QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(m_home.path()).mkpath(u"config"_s);
        QDir(m_home.path()).mkpath(u"data"_s);
        QDir(m_home.path()).mkpath(u"runtime"_s);
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        m_env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        m_env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir());
        m_env.insert(u"TARVEN_API_BASE_URL"_s, service.toString());
        m_env.insert(u"TARVEN_REQUEST_TIME_LIMIT_MS"_s, QString::number(timeLimitMs));
        m_env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s); // no keyring: nothing is sealed in these runs
    }
    ~AppRun() {
        for (QProcess* process : std::as_const(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill(); // our own child, by its process id
                process->waitForFinished(5000);
            }
            delete process;
        }
    }

    QString runtimeDir() const { return m_home.filePath(u"runtime"_s); }
    QString iniPath() const { return m_home.filePath(u"config/tarven-hours/tarven-hours.ini"_s); }

    // A session stored by an earlier run (values in the clear, as an older version wrote them).
    void storeSession(const QString& access, const QString& refresh) {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(u"tarven_access_token"_s, access);
        settings.setValue(u"tarven_refresh_token"_s, refresh);
    }

    QProcess* launch(const QStringList& arguments) {
        auto* process = new QProcess;
        process->setProcessEnvironment(m_env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [this, process] { m_log += QString::fromUtf8(process->readAllStandardError()); });
        process->start(QString::fromUtf8(TARVEN_APP_BINARY), arguments);
        m_processes << process;
        return process;
    }
    const QString& log() const { return m_log; }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QList<QProcess*> m_processes;
    QString m_log;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // A stored session and a service that accepts the connection but never answers "/auth/me": the
    // loading screen gives way to the sign-in screen at the time limit, and the stored session stays
    // for the next start.
    void storedSessionWithAServiceThatNeverAnswers() {
        FakeBackend backend;
        FakeAnswer stall;
        stall.stall = true;
        backend.setDefault("GET", u"/auth/me"_s, stall);
        AppRun run(backend.baseUrl());
        run.storeSession(u"acc-stored"_s, u"ref-stored"_s);
        QProcess* app = run.launch({});
        QVERIFY(app->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(u"Screen: sign-in"_s), 20000);
        QVERIFY2(!run.log().contains(u"Screen: main window"_s), qPrintable(run.log()));
        QCOMPARE(backend.count("GET", u"/auth/me"_s), 1);
        QCOMPARE(backend.requests("GET", u"/auth/me"_s).at(0).header("authorization"),
                 QByteArray("Bearer acc-stored"));
        QCOMPARE(app->state(), QProcess::Running);
        QSettings settings(run.iniPath(), QSettings::IniFormat);
        QVERIFY(settings.contains(u"tarven_access_token"_s));
        QVERIFY(settings.contains(u"tarven_refresh_token"_s));
    }

    // Options after the program name belong to the program, never to Qt: with "-platform" read by Qt
    // the program would not start at all.
    void optionsAfterTheProgramNameAreNotReadByQt() {
        FakeBackend backend;
        AppRun run(backend.baseUrl());
        QProcess* app =
            run.launch({u"-platform"_s, u"no-such-platform"_s, u"-platformpluginpath"_s, u"/nonexistent"_s});
        QVERIFY(app->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            run.log().contains(u"Screen: sign-in"_s) || app->state() == QProcess::NotRunning, 20000);
        QVERIFY2(run.log().contains(u"Screen: sign-in"_s), qPrintable(run.log()));
        QCOMPARE(app->state(), QProcess::Running);
        QCOMPARE(backend.requests().size(), 0); // no stored session: nothing sent
    }

    // A reset link handed over by a second launch while the first copy is still starting (its session
    // check has not answered) reaches the reset screen of the first copy.
    void linkHandedOverDuringStartUpReachesTheResetScreen() {
        FakeBackend backend;
        FakeAnswer stall;
        stall.stall = true;
        backend.setDefault("GET", u"/auth/me"_s, stall);
        AppRun run(backend.baseUrl(), 60000);
        run.storeSession(u"acc-stored"_s, u"ref-stored"_s);
        QProcess* first = run.launch({});
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.runtimeDir() + u"/tarven-hours.sock"_s), 20000);

        QProcess* second = run.launch({u"--link"_s, u"tarvenhours://reset-password?token=from-second"_s});
        QVERIFY(second->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 20000);
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(u"Screen: password reset"_s), 20000);
        QVERIFY2(!run.log().contains(u"Screen: sign-in"_s), qPrintable(run.log()));
        QCOMPARE(first->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
