// End-to-end update on Linux: a release signed with `tarven-release` and served by the reference
// backend is found by the release check, downloaded, verified and installed into a temporary
// installation directory by the detached shell installer, which then starts the new version. The
// running application is played by a stand-in process; the exit is injected, so the test runner
// itself is never replaced or ended.
#include "api/apiclient.h"
#include "serverharness.h"
#include "taskrunner.h"
#include "testzip.h"
#include "update/installerscript.h"
#include "update/updatedescriptor.h"
#include "update/updateservice.h"
#include "update/updatesignature.h"

#include "platform/launch.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using tarventest::runTask;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

// A stand-in for the application's executable: records its version and arguments in `marker`.
QByteArray standIn(const QString& version, const QString& marker) {
    return "#!/bin/sh\necho \"" + version.toUtf8() + "\" > " + InstallerScript::shellQuoted(marker).toUtf8() +
           "\n";
}

// Runs tarven-release; gives its standard output, or fails the test.
QByteArray runRelease(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(TARVEN_RELEASE_EXE), args);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning().noquote() << "tarven-release failed:" << tool.readAllStandardError();
        return {};
    }
    return tool.readAllStandardOutput();
}

} // namespace

class TestUpdateEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void signedReleaseIsInstalledAndStarted() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // An installation whose path needs quoting in the shell.
        const QString installDir = root.filePath(u"inst dir's"_s);
        const QString exe = installDir + u"/tarven-hours"_s;
        const QString marker = root.filePath(u"started.txt"_s);
        QVERIFY(writeFile(exe, standIn(u"1.0.0"_s, marker), true));
        QVERIFY(writeFile(installDir + u"/user-notes.txt"_s, "kept"));
        QVERIFY(writeFile(installDir + u"/lib/data.txt"_s, "old data"));

        // The publisher: a key, a release archive with everything inside one top-level folder.
        const QString keyFile = root.filePath(u"release.key"_s);
        const QString publicKey = QString::fromLatin1(runRelease({u"keygen"_s, u"-o"_s, keyFile}).trimmed());
        QCOMPARE(UpdateSignature::parsePublicKeys(publicKey).size(), 1);
        QCOMPARE(QFile::permissions(keyFile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        tarventest::TestServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        TestZip zip;
        zip.add(u"tarven-hours-2.0.0/"_s, {});
        zip.add(u"tarven-hours-2.0.0/tarven-hours"_s, standIn(u"2.0.0"_s, marker), true);
        zip.add(u"tarven-hours-2.0.0/lib/data.txt"_s, "new data");
        const QString archive = server.releasesDirectory() + u"/tarven-hours-2.0.0.zip"_s;
        QVERIFY(writeFile(archive, zip.bytes()));
        const QString downloadUrl = server.apiUrl() + u"/releases/tarven-hours-2.0.0.zip"_s;
        const QByteArray descriptor =
            runRelease({u"sign"_s, u"--key"_s, keyFile, u"--version"_s, u"2.0.0"_s, u"--update-url"_s,
                        u"https://example.test/tarven-hours"_s, u"--download-url"_s, downloadUrl,
                        u"--notes"_s, u"New calendar"_s, archive});
        QVERIFY(!descriptor.isEmpty());
        QVERIFY(writeFile(server.releasesDirectory() + u"/tarven_hours.json"_s, descriptor));

        // The release file route serves only plain names from the releases directory.
        QCOMPARE(server.get("/releases/tarven-hours-2.0.0.zip").status, 200);
        QCOMPARE(server.get("/releases/..%2Ftarven.sqlite3").status, 404);
        QCOMPARE(server.get("/releases/.hidden").status, 404);
        QCOMPARE(server.get("/releases/missing.zip").status, 404);

        // The application: the release check finds the newer release...
        ApiClient api(QUrl(server.apiUrl()), std::make_unique<MemoryTokenStorage>());
        const auto answer = runTask(api.getLatestUpdate());
        QVERIFY2(answer.ok(), qPrintable(answer.errorText()));
        const UpdateDescriptor release = UpdateDescriptor::fromJson(**answer.value);
        QVERIFY(_isUpdateAvailable(u"1.0.0"_s, release.latestVersion));
        QCOMPARE(release.releaseNotes, std::optional<QString>(u"New calendar"_s));
        QVERIFY(release.downloadSignature);

        // ...and installs it. The running application is a stand-in process that ends on "exit".
        QProcess running;
        running.start(u"sleep"_s, {u"60"_s});
        QVERIFY(running.waitForStarted());
        QTemporaryDir temp;
        QList<int> exits;
        UpdatePlatform platform = UpdatePlatform::system();
        platform.temporaryDirectory = [&] { return temp.path(); };
        platform.executablePath = [&] { return exe; };
        platform.processId = [&] { return running.processId(); };
        platform.exit = [&](int code) {
            exits << code;
            running.kill();
        };
        platform.publicKeys = UpdateSignature::parsePublicKeys(publicKey);
        qint64 lastReceived = 0;
        const auto installed = runTask(UpdateService::downloadAndInstall(
            *release.downloadUrl, release.downloadSignature,
            [&](double, qint64 received, qint64) { lastReceived = received; }, platform));
        QVERIFY2(installed.ok(), qPrintable(installed.errorText()));
        QCOMPARE(exits, QList<int>{0});
        QCOMPARE(lastReceived, qint64(zip.bytes().size()));

        // The detached installer waits for the stand-in to end, installs, and starts the new version.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(marker), QByteArray("2.0.0\n"), 30000);
        QCOMPARE(readAll(installDir + u"/lib/data.txt"_s), QByteArray("new data"));
        QCOMPARE(readAll(installDir + u"/user-notes.txt"_s), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(installDir + u"/tarven-hours-2.0.0"_s)); // stepped into the folder
        const QString downloaded =
            *runTask(UpdateService::_destinationFile(u"tarven-hours-2.0.0.zip"_s, platform)).value;
        QTRY_VERIFY(!QFileInfo::exists(downloaded)); // the installer removed the archive
    }

    // Entries that would land outside the staging directory stop the unpacking: nothing is copied,
    // the archive is removed and the installed version starts again.
    void unsafeArchiveIsNotUnpacked_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("parent step") << u"../escaped.txt"_s;
        QTest::newRow("nested parent step") << u"app/../../escaped.txt"_s;
        QTest::newRow("absolute") << u"/tmp/tarven-escaped.txt"_s;
        QTest::newRow("backslash parent step") << u"..\\escaped.txt"_s;
    }
    void unsafeArchiveIsNotUnpacked() {
        QFETCH(QString, entry);
        QTemporaryDir root;
        const QString installDir = root.filePath(u"inst"_s);
        const QString exe = installDir + u"/tarven-hours"_s;
        const QString marker = root.filePath(u"started.txt"_s);
        QVERIFY(writeFile(exe, standIn(u"1.0.0"_s, marker), true));
        const QString work = root.filePath(u"work"_s);
        QVERIFY(QDir().mkpath(work));
        TestZip zip;
        zip.add(u"tarven-hours"_s, standIn(u"6.6.6"_s, marker), true);
        zip.add(entry, "outside");
        const QString archive = work + u"/evil.zip"_s;
        QVERIFY(writeFile(archive, zip.bytes()));

        // The application has already ended: the id of a process that is gone.
        QProcess ended;
        ended.start(u"true"_s);
        QVERIFY(ended.waitForStarted());
        const qint64 gone = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString script = work + u"/tarven_hours_update.sh"_s;
        QVERIFY(writeFile(script, InstallerScript::shell(archive, installDir, exe, gone,
                                                         work + u"/tarven_hours_update_files"_s)));
        QProcess installer;
        installer.start(u"/bin/sh"_s, {script});
        QVERIFY(installer.waitForFinished(30000));

        QCOMPARE(readAll(marker), QByteArray("1.0.0\n")); // the old version started again
        QVERIFY(!QFileInfo::exists(root.filePath(u"escaped.txt"_s)));
        QVERIFY(!QFileInfo::exists(work + u"/escaped.txt"_s));
        QVERIFY(!QFileInfo::exists(u"/tmp/tarven-escaped.txt"_s));
        QVERIFY(!QFileInfo::exists(archive));
    }
};

QTEST_MAIN(TestUpdateEndToEnd)
#include "tst_updateendtoend.moc"
