// tarven-backup: decrypts what the app writes, writes what the app reads, and answers with the
// documented exit status.

#include "backup/tarvenbackup.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray password = "fake-tool-password";

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with the password on standard input (--password-fd 0).
Run tool(const QStringList& arguments, const QByteArray& input = password + '\n') {
    QProcess process;
    process.start(QStringLiteral(TARVEN_BACKUP_EXE), arguments);
    process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(20000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestBackupTool : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    const QString fd0 = QStringLiteral("--password-fd");

private slots:
    void decryptsWhatTheAppWrites() {
        const QByteArray doc =
            "{\"version\":1,\"work_logs\":[{\"project_name\":\"Caf\xc3\xa9\"}],\"profile\":null}";
        writeAll(path("app.tarven"), TarvenBackup::encrypt(doc, QString::fromLatin1(password)));
        Run toStdout = tool({QStringLiteral("decrypt"), path("app.tarven"), fd0, QStringLiteral("0")});
        QCOMPARE(toStdout.status, 0);
        QCOMPARE(toStdout.out, doc);
        Run toFile = tool({QStringLiteral("decrypt"), path("app.tarven"), QStringLiteral("-o"),
                           path("out.json"), fd0, QStringLiteral("0")});
        QCOMPARE(toFile.status, 0);
        QCOMPARE(readAll(path("out.json")), doc);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path("out.json")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }

    void encryptsWhatTheAppReads() {
        const QByteArray doc = "{\"work_logs\":[],\"profile\":{\"company\":\"Acme\"}}\n";
        writeAll(path("doc.json"), doc);
        Run run = tool({QStringLiteral("encrypt"), path("doc.json"), QStringLiteral("-o"), path("new.tarven"),
                        fd0, QStringLiteral("0")});
        QCOMPARE(run.status, 0);
        const QByteArray file = readAll(path("new.tarven"));
        QCOMPARE(file.size(), 16 + 48);
        QCOMPARE(TarvenBackup::decrypt(file, QString::fromLatin1(password)), doc); // bytes as they are
    }

    void exitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        const QByteArray good = password + '\n';
        QTest::newRow("wrong password")
            << QStringList{QStringLiteral("decrypt"), QStringLiteral("@good"), fd0, QStringLiteral("0")}
            << QByteArray("another password\n") << 1 << TarvenBackup::undecryptableText().toUtf8();
        QTest::newRow("damaged file")
            << QStringList{QStringLiteral("decrypt"), QStringLiteral("@damaged"), fd0, QStringLiteral("0")}
            << good << 1 << TarvenBackup::undecryptableText().toUtf8();
        QTest::newRow("short file") << QStringList{QStringLiteral("decrypt"), QStringLiteral("@short"), fd0,
                                                   QStringLiteral("0")}
                                    << good << 1 << QByteArray("Invalid backup file");
        QTest::newRow("no command") << QStringList{} << good << 2 << QByteArray("usage:");
        QTest::newRow("password as argument")
            << QStringList{QStringLiteral("decrypt"), QStringLiteral("@good"), QStringLiteral("--password"),
                           QStringLiteral("x")}
            << good << 2 << QByteArray("never taken from the command line");
        QTest::newRow("encrypt without -o")
            << QStringList{QStringLiteral("encrypt"), QStringLiteral("@good"), fd0, QStringLiteral("0")}
            << good << 2 << QByteArray("-o");
        QTest::newRow("encrypt short password") << QStringList{QStringLiteral("encrypt"),
                                                               QStringLiteral("@json"),
                                                               QStringLiteral("-o"),
                                                               QStringLiteral("@out"),
                                                               fd0,
                                                               QStringLiteral("0")}
                                                << QByteArray("1234567\n") << 2 << QByteArray("at least 8");
    }
    void exitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        const QByteArray good = TarvenBackup::encrypt("{\"work_logs\":[]}", QString::fromLatin1(password));
        writeAll(path("good.tarven"), good);
        QByteArray damaged = good;
        damaged[damaged.size() - 1] = char(damaged.back() ^ 0x04);
        writeAll(path("damaged.tarven"), damaged);
        writeAll(path("short.tarven"), good.first(15));
        writeAll(path("json.json"), "{}");
        for (QString& argument : arguments) {
            if (argument == QStringLiteral("@out"))
                argument = path("out.tarven");
            else if (argument.startsWith(QLatin1Char('@')))
                argument =
                    path(argument.mid(1).toLatin1() + (argument == QStringLiteral("@json") ? "" : ".tarven"));
        }
        if (arguments.contains(path("json")))
            arguments.replace(arguments.indexOf(path("json")), path("json.json"));
        Run run = tool(arguments, input);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(error), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.contains(password));
    }
};

QTEST_GUILESS_MAIN(TestBackupTool)
#include "tst_backuptool.moc"
