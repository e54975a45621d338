// Export and import against the fake backend, with scripted file dialogs and share function; the
// private file writer and the mail-composer share function.

#include "backup/tarvenbackup.h"
#include "backup/tarvenbackupservice.h"
#include "backupfakes.h"
#include "fakebackend.h"
#include "messagelog.h"
#include "platform/linux/sharexdgemail.h"
#include "taskrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using tarventest::runTask;

namespace {

const QString password = QStringLiteral("fake-pass 1234");
const QString logsPath = QStringLiteral("/work-logs");
const QString profilePath = QStringLiteral("/profiles/me");
const QString bulkPath = QStringLiteral("/work-logs/bulk-import");

// Work logs as a service writes them: its own key order, floating rates, a key the client does not
// know, text outside ASCII.
const QByteArray serviceLogs =
    R"([{"id":11,"project_name":"Caf\u00e9","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T16:30:00.000",)"
    R"("hourly_rate":25.0,"daily_flat_rate":0.0,"break_minutes":30,"include_break":false,"saved_tax":21.0,"extra":[1,2]},)"
    R"({"saved_tax":0,"id":"12","project_name":"Ops"}])";
// company is null, so the offered file name comes from the first and last names.
const QByteArray serviceProfile =
    R"({"id":5,"first_name":"Ana","lastname":"Ruiz","company":null,"currency":"€","is_24h":true})";

// Returns the permission bits, such as 0600, or -1 when stat fails, so a missing file never
// matches an expected mode.
int mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists each request as "METHOD path" in the order received, so comparisons check both which
// requests were made and their order.
QStringList sent(const FakeBackend& backend) {
    QStringList out;
    for (const FakeRequest& request : backend.requests())
        out << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    return out;
}

} // namespace

class TestBackupService : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;
    std::shared_ptr<FakeFileDialogs> m_files;
    std::shared_ptr<FakeShare> m_share;
    std::unique_ptr<BackupImplementation> m_backup;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Without stored tokens an export or import does nothing, as the without-session tests show.
    void signIn() {
        QVERIFY(runTask(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh"))).ok());
    }
    // Runs an export or import; "" on success, else the failure's text.
    QString exportData() {
        auto outcome = runTask(m_backup->exportData(password));
        // A task that never finished gives "<hung>", which cannot equal any expected text.
        return outcome.finished ? outcome.errorText() : QStringLiteral("<hung>");
    }
    QString importData() {
        auto outcome = runTask(m_backup->importData(password));
        return outcome.finished ? outcome.errorText() : QStringLiteral("<hung>");
    }
    void serveExport() {
        // Raw bytes rather than parsed JSON, so the service's key order and the 25.0 text reach
        // the client unchanged.
        m_backend->setDefault("GET", logsPath, FakeAnswer::raw(serviceLogs, "application/json"));
        m_backend->setDefault("GET", profilePath, FakeAnswer::raw(serviceProfile, "application/json"));
    }
    void serveImport() {
        // The PATCH echoes the profile and the bulk import answers 201, so both import steps
        // succeed unless a test overrides them.
        m_backend->setDefault("PATCH", profilePath,
                              FakeAnswer::json(Json::parse(serviceProfile.toStdString())));
        m_backend->setDefault("POST", bulkPath, FakeAnswer::json(Json{{"imported", 2}}, 201));
    }
    void offer(const QByteArray& document) {
        // The next opened file is the document encrypted with the test password.
        m_files->openContent = TarvenBackup::encrypt(document, password);
    }

private slots:
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        // A fresh temporary folder per test, so the folder listings start empty.
        m_dir = std::make_unique<QTemporaryDir>();
        m_files = std::make_shared<FakeFileDialogs>();
        m_files->folder = m_dir->path();
        m_share = std::make_shared<FakeShare>();
        m_backup = std::make_unique<BackupImplementation>(*m_api, m_files, m_share);
    }
    void cleanup() {
        // The backup service, built on *m_api, is destroyed first, then the client, then the
        // backend it talks to.
        m_backup.reset();
        m_api.reset();
        m_backend.reset();
    }

    // ---- export ----------------------------------------------------------------------------------

    void exportSavesTheEncryptedDocument() {
        signIn();
        serveExport();
        MessageLog log;
        QCOMPARE(exportData(), QString());
        // An export reads the logs, then the profile, and sends nothing else.
        QCOMPARE(sent(*m_backend),
                 (QStringList{QStringLiteral("GET /work-logs"), QStringLiteral("GET /profiles/me")}));
        QCOMPARE(m_files->saveCalls, 1);
        QCOMPARE(m_files->saveTitle, QStringLiteral("Save your Tarven Export:"));
        QCOMPARE(m_files->saveFilters, QStringList{QStringLiteral("All Files (*)")});
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^Ana_Ruiz_\d{8}_\d{4}\.tarven$)"))
                     .match(m_files->suggestedName)
                     .hasMatch(),
                 qPrintable(m_files->suggestedName));
        QVERIFY(m_share->shared.isEmpty());

        const QByteArray file = readAll(m_files->savedPath);
        // The saved file must be owner read-write only. On failure the message shows the path
        // followed by the actual octal mode.
        QVERIFY2(mode(m_files->savedPath) == 0600,
                 qPrintable(m_files->savedPath + QString::number(mode(m_files->savedPath), 8)));
        const QByteArray document = TarvenBackup::decrypt(file, password);
        // The records go in byte for byte as the service sent them, in compact form.
        const QByteArray head = "{\"version\":1,\"exported_at\":\"";
        const QByteArray tail = QByteArray::fromStdString(
            "\",\"work_logs\":" + Json::parse(serviceLogs.toStdString()).dump() + R"(,"profile":)" +
            Json::parse(serviceProfile.toStdString()).dump() + "}");
        QVERIFY(document.startsWith(head));
        QVERIFY(document.endsWith(tail));
        QVERIFY(document.contains("\"project_name\":\"Caf\xc3\xa9\""));
        QVERIFY(document.contains("\"hourly_rate\":25.0"));
        const Json parsed = TarvenBackup::parseDocument(document);
        // exported_at carries milliseconds, optionally extended to microseconds.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                    .match(QString::fromStdString(parsed["exported_at"].get<std::string>()))
                    .hasMatch());
        QVERIFY(log.warnings().isEmpty());

        // A second export of the same data gives another file.
        const QString first = m_files->savedPath;
        // Moving the first file away keeps the second export, which may get the same name within
        // the same minute, from replacing it. The new bytes must still differ because of a new
        // vector.
        QFile::rename(first, first + QStringLiteral(".old"));
        QCOMPARE(exportData(), QString());
        QVERIFY(readAll(m_files->savedPath) != file);
    }

    void exportSharesWhenNotSaved_data() {
        QTest::addColumn<int>("save");
        QTest::newRow("save dialog cancelled") << int(FakeFileDialogs::Save::Cancel);
        QTest::newRow("save dialog fails") << int(FakeFileDialogs::Save::Fail);
    }
    void exportSharesWhenNotSaved() {
        QFETCH(int, save);
        signIn();
        serveExport();
        // The data column holds an int, so it is cast back to the enum here.
        m_files->save = FakeFileDialogs::Save(save);
        QCOMPARE(exportData(), QString());
        QCOMPARE(m_share->shared.size(), 1);
        const SharedFile& shared = m_share->shared.first();
        QCOMPARE(shared.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(shared.subject, QStringLiteral("Tarven Hours Backup"));
        QCOMPARE(shared.text, QStringLiteral("Encrypted Data Backup"));
        // Profile id 5 from the service shows the shared bytes are the whole encrypted document.
        QCOMPARE(TarvenBackup::parseDocument(TarvenBackup::decrypt(shared.bytes, password))["profile"]["id"],
                 Json(5));
        // When the save did not happen, no file is left in the folder.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    void exportFailures_data() {
        QTest::addColumn<int>("failing"); // 0 work logs, 1 profile, 2 share
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("saveCalls");
        // A failed log or profile read stops the export before the save dialog. The share failure
        // comes after one cancelled save call.
        QTest::newRow("work logs refused") << 0 << QStringLiteral("logs down") << 0;
        QTest::newRow("profile refused") << 1 << QStringLiteral("profile down") << 0;
        QTest::newRow("share unavailable") << 2 << QStringLiteral("no share function on this system") << 1;
    }
    void exportFailures() {
        QFETCH(int, failing);
        QFETCH(QString, error);
        QFETCH(int, saveCalls);
        signIn();
        serveExport();
        if (failing == 0)
            m_backend->setDefault("GET", logsPath, FakeAnswer::json(Json{{"message", "logs down"}}, 500));
        if (failing == 1)
            m_backend->setDefault("GET", profilePath,
                                  FakeAnswer::json(Json{{"message", "profile down"}}, 500));
        if (failing == 2) {
            m_files->save = FakeFileDialogs::Save::Cancel;
            m_share->fail = true;
        }
        MessageLog log;
        QCOMPARE(exportData(), error);
        // Exactly one "Export error: " line, carrying the same text that was returned.
        QCOMPARE(log.startingWith(QStringLiteral("Export error: ")),
                 QStringList{QStringLiteral("Export error: ") + error});
        QCOMPARE(m_files->saveCalls, saveCalls);
        QVERIFY(m_share->shared.isEmpty());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
        // No warning may contain the password.
        for (const QString& line : log.warnings())
            QVERIFY(!line.contains(password));
    }

    void exportWithoutSessionDoesNothing() {
        serveExport();
        // Without a session the export ends quietly: empty error text, no requests, no dialog and
        // no share.
        QCOMPARE(exportData(), QString());
        QCOMPARE(m_backend->requests().size(), 0);
        QCOMPARE(m_files->saveCalls, 0);
        QVERIFY(m_share->shared.isEmpty());
    }

    // ---- import ----------------------------------------------------------------------------------

    void importSendsProfileThenLogsWithoutIds() {
        signIn();
        serveImport();
        offer(
            R"({"version":1,"exported_at":"x","work_logs":[{"id":11,"project_name":"Caf\u00e9","hourly_rate":25.0,"zz":1},)"
            R"({"saved_tax":21.0,"id":"12"}],"profile":{"id":5,"first_name":"Ana","is_24h":true}})");
        QCOMPARE(importData(), QString());
        QCOMPARE(sent(*m_backend), (QStringList{QStringLiteral("PATCH /profiles/me"),
                                                QStringLiteral("POST /work-logs/bulk-import")}));
        const QByteArray profileBody = R"({"first_name":"Ana","is_24h":true})";
        const QByteArray logsBody = QByteArray("{\"logs\":[{\"project_name\":\"Caf") + "\xc3\xa9" +
                                    "\",\"hourly_rate\":25.0,\"zz\":1},{\"saved_tax\":21.0}]}";
        QCOMPARE(m_backend->requests().at(0).body, profileBody);
        QCOMPARE(m_backend->requests().at(1).body, logsBody);
        // The password appears in no request body or header.
        for (const FakeRequest& request : m_backend->requests()) {
            QVERIFY(!request.body.contains(password.toUtf8()));
            for (const QByteArray& value : request.headers)
                QVERIFY(!value.contains(password.toUtf8()));
        }
    }

    // What reaches the service for each shape of document, and the failure.
    void importDocuments_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("error");
        const QString patch = QStringLiteral("PATCH /profiles/me");
        const QString bulk = QStringLiteral("POST /work-logs/bulk-import");
        // A null profile skips the PATCH and empty logs still make a bulk import. With neither
        // key, nothing is sent and no error is given. A profile of the wrong type fails before any
        // request, while logs that are not a list fail only after the profile was already sent.
        // Truncated JSON reads like a wrong password.
        QTest::newRow("profile null: logs only")
            << QByteArray(R"({"work_logs":[{"id":1}],"profile":null})") << QStringList{bulk} << QString();
        QTest::newRow("empty work logs: empty bulk import")
            << QByteArray(R"({"work_logs":[],"profile":{"id":1}})") << QStringList{patch, bulk} << QString();
        QTest::newRow("neither key: nothing") << QByteArray(R"({"version":1})") << QStringList{} << QString();
        QTest::newRow("not an object") << QByteArray(R"([{"work_logs":[]}])") << QStringList{}
                                       << QStringLiteral("The backup document is not a JSON object");
        QTest::newRow("profile not an object")
            << QByteArray(R"({"work_logs":[],"profile":"Ana"})") << QStringList{}
            << QStringLiteral("The backup's profile is not an object");
        QTest::newRow("work logs not a list: profile already sent")
            << QByteArray(R"({"work_logs":{"id":1},"profile":{}})") << QStringList{patch}
            << QStringLiteral("The backup's work logs are not a list");
        QTest::newRow("a work log not an object")
            << QByteArray(R"({"work_logs":[{"id":1},2]})") << QStringList{}
            << QStringLiteral("The backup's work logs are not all objects");
        QTest::newRow("not JSON") << QByteArray(R"({"work_logs":[)") << QStringList{}
                                  << TarvenBackup::undecryptableText();
    }
    void importDocuments() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, requests);
        QFETCH(QString, error);
        signIn();
        serveImport();
        offer(document);
        MessageLog log;
        QCOMPARE(importData(), error);
        QCOMPARE(sent(*m_backend), requests);
        // An "Import error: " line is logged only when the import failed, and then exactly once.
        QCOMPARE(log.startingWith(QStringLiteral("Import error: ")).size(), error.isEmpty() ? 0 : 1);
    }

    void importFileProblems_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("error");
        const QByteArray good = TarvenBackup::encrypt(R"({"work_logs":[],"profile":null})", password);
        // Leaving openContent unset is the cancelled case: the import ends without error and with
        // no request.
        QTest::newRow("cancelled") << QByteArray() << true << QString();
        QTest::newRow("15 bytes") << good.first(15) << false << QStringLiteral("Invalid backup file");
        QTest::newRow("16 bytes") << good.first(16) << false << TarvenBackup::undecryptableText();
        QTest::newRow("wrong password")
            << TarvenBackup::encrypt(R"({"work_logs":[],"profile":null})", QStringLiteral("other password"))
            << false << TarvenBackup::undecryptableText();
    }
    void importFileProblems() {
        QFETCH(QByteArray, file);
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        signIn();
        serveImport();
        if (!cancel)
            m_files->openContent = file;
        MessageLog log;
        QCOMPARE(importData(), error);
        // Every row opens the dialog once, and no row reaches the service, because each fails or
        // stops before the first request.
        QCOMPARE(m_files->openCalls, 1);
        QCOMPARE(m_backend->requests().size(), 0);
        QCOMPARE(log.startingWith(QStringLiteral("Import error: ")),
                 error.isEmpty() ? QStringList{} : QStringList{QStringLiteral("Import error: ") + error});
    }

    void importServiceFailures_data() {
        QTest::addColumn<bool>("profileFails");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("profile update refused: no logs sent")
            << true << QStringList{QStringLiteral("PATCH /profiles/me")};
        QTest::newRow("bulk import refused") << false
                                             << QStringList{QStringLiteral("PATCH /profiles/me"),
                                                            QStringLiteral("POST /work-logs/bulk-import")};
    }
    void importServiceFailures() {
        QFETCH(bool, profileFails);
        QFETCH(QStringList, requests);
        signIn();
        serveImport();
        // Both refusals carry the message "refused", which becomes the error text. A refused PATCH
        // stops the import before the bulk POST.
        if (profileFails)
            m_backend->setDefault("PATCH", profilePath, FakeAnswer::json(Json{{"message", "refused"}}, 422));
        else
            m_backend->setDefault("POST", bulkPath, FakeAnswer::json(Json{{"message", "refused"}}, 413));
        offer(R"({"work_logs":[{"id":1}],"profile":{"id":2}})");
        MessageLog log;
        QCOMPARE(importData(), QStringLiteral("refused"));
        QCOMPARE(sent(*m_backend), requests);
        QCOMPARE(log.startingWith(QStringLiteral("Import error: ")),
                 QStringList{QStringLiteral("Import error: refused")});
    }

    void importWithoutSessionSendsNothing() {
        serveImport();
        offer(R"({"work_logs":[{"id":1}],"profile":{"id":2}})");
        // Without a session the file is still opened once, but nothing is sent and no error is
        // returned.
        QCOMPARE(importData(), QString());
        QCOMPARE(m_files->openCalls, 1);
        QCOMPARE(m_backend->requests().size(), 0);
    }

    // ---- platform pieces -------------------------------------------------------------------------

    void privateFileReplacesAtomicallyWithOwnerOnlyMode() {
        const QString path = m_dir->filePath(QStringLiteral("backup.tarven"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        // Starting at 0644 shows that writePrivateFile narrows the mode of a file it replaces, not
        // only of new files.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        writePrivateFile(path, "new contents");
        QCOMPARE(readAll(path), QByteArray("new contents"));
        QCOMPARE(mode(path), 0600);
        // A write that cannot happen leaves nothing behind and raises.
        const QString missing = m_dir->filePath(QStringLiteral("no-such-folder/backup.tarven"));
        // A folder that does not exist raises FileDialogError, and the listing shows no temporary
        // file was left beside the original.
        QVERIFY_THROWS_EXCEPTION(FileDialogError, writePrivateFile(missing, "x"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.tarven")});
    }

    void xdgEmailGetsSubjectTextAndPrivateAttachment() {
        // A stand-in for xdg-email that records its arguments and a copy of the attachment.
        const QString record = m_dir->filePath(QStringLiteral("args.txt"));
        const QString script = m_dir->filePath(QStringLiteral("xdg-email"));
        QFile stub(script);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // The script writes each argument on its own line to args.txt. It then appends the octal
        // mode of the last argument, the attachment, and copies that file to args.txt.bin.
        stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                   "'\nfor a in \"$@\"; do last=\"$a\"; done\nstat -c %a \"$last\" >> '" + record.toUtf8() +
                   "'\ncp \"$last\" '" + record.toUtf8() + ".bin'\n");
        stub.close();
        // Owner-executable, so the share service can run it directly.
        QFile::setPermissions(script,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The second argument is the folder in which the attachment file is written before the
        // program runs.
        XdgEmailShareService share(script, m_dir->filePath(QStringLiteral("share")));
        // The explicit length of 18 is needed because the bytes start with a zero, where a plain
        // C-string constructor would stop.
        const QByteArray bytes("\x00\x01secret-ish bytes", 18);
        auto outcome = runTask(share.share(SharedFile{bytes, QStringLiteral("application/octet-stream"),
                                                      QStringLiteral("Tarven Hours Backup"),
                                                      QStringLiteral("Encrypted Data Backup")}));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const QStringList args =
            QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Arguments 0 to 5 are the fixed flags and texts, index 6 is the attachment path, and
        // index 7 is the mode line the script appended.
        QCOMPARE(args.mid(0, 6),
                 (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                              QStringLiteral("Tarven Hours Backup"), QStringLiteral("--body"),
                              QStringLiteral("Encrypted Data Backup"), QStringLiteral("--attach")}));
        QCOMPARE(args.value(7), QStringLiteral("600"));
        // The attachment's folder must be owner-only, 0700.
        QCOMPARE(mode(QFileInfo(args.value(6)).absolutePath()), 0700);
        QCOMPARE(readAll(record + QStringLiteral(".bin")), bytes);
    }

    void xdgEmailMissingOrFailingIsAFailure_data() {
        QTest::addColumn<QString>("program");
        // A program that cannot start and one that exits with a non-zero status must both be share
        // failures.
        QTest::newRow("not installed") << QStringLiteral("/nonexistent/xdg-email");
        QTest::newRow("exits with an error") << QStringLiteral("/bin/false");
    }
    void xdgEmailMissingOrFailingIsAFailure() {
        QFETCH(QString, program);
        XdgEmailShareService share(program, m_dir->filePath(QStringLiteral("share")));
        auto outcome = runTask(share.share(SharedFile{"x", {}, {}, {}}));
        QVERIFY(outcome.finished);
        // The task must finish rather than hang, and its failure must be a ShareError.
        QVERIFY(outcome.failedWith<ShareError>());
    }
};

QTEST_GUILESS_MAIN(TestBackupService)
#include "tst_backupservice.moc"
