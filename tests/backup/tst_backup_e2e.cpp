// End to end against the reference backend: an export of one account imports into another with the
// same work logs and profile (ids excepted), and tarven-backup reads the exported file.

#include "backup/tarvenbackup.h"
#include "backup/tarvenbackupservice.h"
#include "backupfakes.h"
#include "serverharness.h"
#include "taskrunner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tarventest::runTask;
using tarventest::TestServer;

namespace {

const QString password = QStringLiteral("fake e2e password ü");

// Takes the logs by value so it can erase "id" from its own copies. The result keeps the input
// order, so two accounts' lists have equal dumps only when their order also matches.
Json withoutIds(std::vector<Json> logs) {
    Json out = Json::array();
    for (Json& log : logs) {
        log.erase("id");
        out.push_back(std::move(log));
    }
    return out;
}

} // namespace

class TestBackupEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiClient> clientFor(const TestServer& server, const tarventest::Session& session) {
        // Each client keeps its tokens in memory and is seeded with the session's tokens. A null
        // result when saving fails lets the caller's single QVERIFY catch a failure for either
        // account.
        auto client =
            std::make_unique<ApiClient>(QUrl(server.apiUrl()), std::make_unique<MemoryTokenStorage>());
        auto saved = runTask(client->_saveTokens(QString::fromStdString(session.accessToken),
                                                 QString::fromStdString(session.refreshToken)));
        return saved.ok() ? std::move(client) : nullptr;
    }

private slots:
    void exportFromOneAccountImportsIntoAnother() {
        TestServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto alice = clientFor(server, server.registerUser("alice@example.com"));
        auto bob = clientFor(server, server.registerUser("bob@example.com"));
        QVERIFY(alice && bob);

        // Alice's data: logs with rates as floating numbers and text outside ASCII, and a profile.
        QVERIFY(runTask(alice->createWorkLog(tarventest::workLog("Café ☕"))).ok());
        QVERIFY(runTask(alice->createWorkLog(tarventest::workLog("Ops", "2026-03-06T09:00:00.000",
                                                                 "2026-03-06T12:15:00.000", 40.5, 0.0)))
                    .ok());
        Json profile = {{"first_name", "Ana"},
                        {"lastname", "Ruiz"},
                        {"company", "Acme & Sons, Ltd."},
                        {"currency", "€"},
                        {"is_24h", false}};
        QVERIFY(runTask(alice->updateProfile(profile)).ok());

        QTemporaryDir dir;
        auto files = std::make_shared<FakeFileDialogs>();
        files->folder = dir.path();
        auto share = std::make_shared<FakeShare>();
        BackupImplementation fromAlice(*alice, files, share);
        auto exported = runTask(fromAlice.exportData(password));
        QVERIFY2(exported.ok(), qPrintable(exported.errorText()));
        // The company is cleaned for the file name: punctuation and the ampersand are dropped and
        // spaces become underscores, the same rule as the codec's file-name cases.
        QVERIFY(files->suggestedName.startsWith(QStringLiteral("Acme__Sons_Ltd_")));
        const QString backupPath = files->savedPath;

        // The tool reads the file the app wrote.
        QProcess tool;
        // The tool reads the password from file descriptor 0, its standard input. The password is
        // written there next with a trailing newline, and closing the write channel ends the input
        // so the tool does not wait for more.
        tool.start(QStringLiteral(TARVEN_BACKUP_EXE), {QStringLiteral("decrypt"), backupPath,
                                                       QStringLiteral("--password-fd"), QStringLiteral("0")});
        tool.write(password.toUtf8() + '\n');
        tool.closeWriteChannel();
        // Gives the tool 20 seconds; a timeout fails the test instead of hanging it.
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 0);
        const Json document = Json::parse(tool.readAllStandardOutput().toStdString());
        // Both logs created above must come out of the tool's decrypted document.
        QCOMPARE(document["work_logs"].size(), 2u);

        // Bob imports it.
        QFile file(backupPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The same FakeFileDialogs is reused. Its openContent now holds the exported bytes, so the
        // import reads exactly the file the export saved.
        files->openContent = file.readAll();
        BackupImplementation intoBob(*bob, files, share);
        auto imported = runTask(intoBob.importData(password));
        QVERIFY2(imported.ok(), qPrintable(imported.errorText()));

        auto aliceLogs = runTask(alice->getWorkLogs());
        auto bobLogs = runTask(bob->getWorkLogs());
        QVERIFY(aliceLogs.ok() && bobLogs.ok());
        QCOMPARE(withoutIds(*bobLogs.value).dump(), withoutIds(*aliceLogs.value).dump());
        // The service gives imported logs new ids, so the first ids differ while everything else
        // matched above.
        QVERIFY(bobLogs.value->front()["id"] != aliceLogs.value->front()["id"]);
        auto aliceProfile = runTask(alice->getProfile());
        auto bobProfile = runTask(bob->getProfile());
        QVERIFY(aliceProfile.ok() && bobProfile.ok() && *aliceProfile.value && *bobProfile.value);
        Json a = **aliceProfile.value, b = **bobProfile.value;
        a.erase("id");
        b.erase("id");
        QCOMPARE(b.dump(), a.dump());
        // The save dialog succeeded during the export, so nothing went to the share function.
        QVERIFY(share->shared.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackupEndToEnd)
#include "tst_backup_e2e.moc"
