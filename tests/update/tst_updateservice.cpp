// UpdateService: the archive name, the streamed download and its failure texts, the signature check
// before anything is installed, the PowerShell installer text, and the detached start followed by the
// exit (injected, so the test runner keeps running).
#include "fakebackend.h"
#include "rawhttpserver.h"
#include "taskrunner.h"
#include "update/installerscript.h"
#include "update/updateservice.h"
#include "update/updatesignature.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using tarventest::runTask;

namespace {

// What the installation asked of the operating system.
struct Calls {
    // Holds each detached start in call order as program plus arguments, so a test can check both
    // that exactly one process was started and with which arguments.
    QList<QPair<QString, QStringList>> started;
    // Holds the codes passed to exit in order; an empty list shows the installation never asked
    // the application to end.
    QList<int> exits;
    // Stays -1 until exit runs; exit then stores the milliseconds since the latest detached start,
    // or -1 again if nothing was started because the clock was never started.
    qint64 msFromStartToExit = -1;
    // Started by startDetached and read by exit, so the measured span covers only the time between
    // those two hooks.
    QElapsedTimer clock;
};

// Begins from a default-constructed UpdatePlatform, so any hook not assigned here keeps its
// default; the shared Calls object lets the lambdas keep recording after this function returns
// while the test reads the same instance.
UpdatePlatform testPlatform(const QString& temp, const QString& executable, std::shared_ptr<Calls> calls,
                            QList<QByteArray> keys, UpdatePlatform::Installer installer) {
    UpdatePlatform p;
    p.installer = installer;
    // Each string is captured by value, so the returned platform does not depend on the caller's
    // variables staying alive.
    p.temporaryDirectory = [temp] { return temp; };
    p.executablePath = [executable] { return executable; };
    p.processId = [] { return qint64(424242); };
    // Records the start instead of running a program, and restarts the clock on every call so
    // msFromStartToExit measures from the last start.
    p.startDetached = [calls](const QString& program, const QStringList& args) {
        calls->started.append({program, args});
        calls->clock.start();
    };
    // Records the requested code and the delay since the last start, letting a test check both
    // that start came before exit and how long apart they were.
    p.exit = [calls](int code) {
        calls->exits.append(code);
        calls->msFromStartToExit = calls->clock.isValid() ? calls->clock.elapsed() : -1;
    };
    // An empty list gives a platform without keys, which the verification check refuses, as the
    // signature rows with no key show.
    p.publicKeys = std::move(keys);
    return p;
}

// bounded(256) yields 0 to 255 inclusive, so every byte value can occur; random bodies make an
// accidental digest or signature match practically impossible.
QByteArray randomBytes(int size) {
    QByteArray data(size, '\0');
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Gives the raw 32-byte digest, not hex text, which is the form compared with the download's
// result and passed to sign and verify.
QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores the three arguments of every callback call in parallel lists, so index i of fractions,
// received and totals always belongs to the same call.
struct Progress {
    QList<double> fractions;
    QList<qint64> received;
    QList<qint64> totals;
    // The lambda captures this, so the Progress must live until the download ends; a temporary
    // Progress() used inside the runTask expression lasts until that full expression finishes.
    UpdateProgress callback() {
        return [this](double f, qint64 r, qint64 t) {
            fractions << f;
            received << r;
            totals << t;
        };
    }
};

} // namespace

// init gives every test function and data row a fresh backend and temporary directory, while the
// key pair is generated once for the whole class.
class TestUpdateService : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    // Held by pointer so cleanup can delete the directory and everything written into it before
    // the next row starts.
    std::unique_ptr<QTemporaryDir> temp;
    // Shared by all tests: sign uses privateKeyPem, while verify and the platforms use publicKey.
    UpdateSignature::KeyPair key;

    // Joins by plain string concatenation, so the path argument must begin with a slash.
    QString url(const QString& path) const { return backend->baseUrl().toString() + path; }
    QString destination(const QString& name = u"app.zip"_s) const { return temp->filePath(name); }

private slots:
    void initTestCase() { key = UpdateSignature::generateKeyPair(); }
    void init() {
        backend = std::make_unique<FakeBackend>();
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
    }
    // Runs after every test function and row, so no recorded request or written file carries over
    // into the next one.
    void cleanup() {
        backend.reset();
        temp.reset();
    }

    void fileNameFor_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"https://x.test/files/app-1.5.0.zip"_s << u"app-1.5.0.zip"_s;
        QTest::newRow("query and fragment")
            << u"https://x.test/files/app-1.5.0.zip?token=a/b.zip#c"_s << u"app-1.5.0.zip"_s;
        QTest::newRow("empty path") << u"https://x.test"_s << u"update.zip"_s;
        QTest::newRow("root path") << u"https://x.test/"_s << u"update.zip"_s;
        QTest::newRow("trailing slash") << u"https://x.test/files/"_s << u"files"_s;
        QTest::newRow("double slashes") << u"https://x.test//a//b.zip"_s << u"b.zip"_s;
        QTest::newRow("percent escapes kept") << u"https://x.test/files/my%20app.zip"_s << u"my%20app.zip"_s;
    }
    void fileNameFor() {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(UpdateService::_fileNameFor(address), name);
    }

    // Progress after every piece, the exact bytes on disk and their digest.
    void downloadWithLength() {
        // 700 * 1024 + 13 = 716813 bytes, an uneven size whose final partial piece must still be
        // counted; the loop below expects at least two progress calls.
        const QByteArray body = randomBytes(700 * 1024 + 13);
        backend->setDefault("GET", u"/files/app.zip"_s, FakeAnswer::raw(body, "application/zip"));
        Progress progress;
        const auto outcome =
            runTask(UpdateService::_download(url(u"/files/app.zip"_s), destination(), progress.callback()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // The download's value is the SHA-256 of the bytes it streamed, which must match the
        // digest of the served body.
        QCOMPARE(*outcome.value, sha256(body));
        QCOMPARE(readAll(destination()), body);
        QVERIFY(progress.fractions.size() >= 2);
        for (int i = 0; i < progress.fractions.size(); ++i) {
            QCOMPARE(progress.totals[i], qint64(body.size()));
            // Compared exactly, so the fraction must be received divided by total; after all
            // 716813 bytes it is exactly 1.0.
            QCOMPARE(progress.fractions[i], double(progress.received[i]) / double(body.size()));
            // Received counts must strictly increase, so no callback may repeat a count or report
            // an empty piece.
            if (i > 0)
                QVERIFY(progress.received[i] > progress.received[i - 1]);
        }
        QCOMPARE(progress.received.constLast(), qint64(body.size()));
        QCOMPARE(progress.fractions.constLast(), 1.0);
        // The request carried no extra headers of ours.
        const FakeRequest request = backend->requests("GET", u"/files/app.zip"_s).value(0);
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("Range"));
    }

    // Without a length the fraction stays 0 and any size is accepted.
    void downloadWithoutLength() {
        const QByteArray body = randomBytes(200 * 1024);
        // The raw response has no Content-Length and Connection: close, so the body ends only when
        // the server closes the socket and the total stays unknown.
        RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n" +
                             body);
        Progress progress;
        const auto outcome =
            runTask(UpdateService::_download(server.url(u"/a.zip"_s), destination(), progress.callback()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(readAll(destination()), body);
        QVERIFY(!progress.fractions.isEmpty());
        for (double f : progress.fractions)
            QCOMPARE(f, 0.0);
        for (qint64 t : progress.totals)
            QCOMPARE(t, qint64(0));
        QCOMPARE(progress.received.constLast(), qint64(body.size()));
    }

    // The header promises 100000 bytes but only 40000 arrive before the connection closes; the
    // download must report interruptedText instead of accepting a short file.
    void shortBodyIsInterrupted() {
        RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                             randomBytes(40000));
        Progress progress;
        const auto outcome =
            runTask(UpdateService::_download(server.url(u"/a.zip"_s), destination(), progress.callback()));
        // finished is checked first so that a download that never ends fails here rather than
        // looking like an error.
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), QString::fromUtf8(UpdateService::interruptedText));
        // The partial archive stays; the next attempt overwrites it.
        QVERIFY(QFile::exists(destination()));
    }

    // 204 and 206 are success codes yet are still refused, showing that only status 200 is
    // accepted and a partial response is never taken as the whole file.
    void statusOtherThan200_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("204") << 204;
        QTest::newRow("206") << 206;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void statusOtherThan200() {
        QFETCH(int, status);
        backend->setDefault("GET", u"/files/app.zip"_s,
                            FakeAnswer::raw("partial", "application/zip", status));
        const auto outcome =
            runTask(UpdateService::_download(url(u"/files/app.zip"_s), destination(), Progress().callback()));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), u"The update file could not be downloaded (error %1)."_s.arg(status));
        // The status is checked before any file is created, so a refused answer leaves nothing at
        // the destination.
        QVERIFY(!QFile::exists(destination())); // nothing written
    }

    // The probe takes a free port and is closed when the block ends, so the following connection
    // to that port is expected to be refused.
    void refusedConnection() {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const auto outcome = runTask(UpdateService::_download(u"http://127.0.0.1:%1/a.zip"_s.arg(port),
                                                              destination(), Progress().callback()));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), QString::fromUtf8(UpdateService::unreachableText));
        QVERIFY(!QFile::exists(destination()));
    }

    // A file that cannot be written keeps its own failure text.
    void unwritableDestination() {
        backend->setDefault("GET", u"/files/app.zip"_s, FakeAnswer::raw("zip", "application/zip"));
        // The parent folder does not exist; the expected error shows that the download does not
        // create missing folders.
        const QString path = temp->filePath(u"missing-folder/app.zip"_s);
        const auto outcome =
            runTask(UpdateService::_download(url(u"/files/app.zip"_s), path, Progress().callback()));
        QVERIFY(outcome.finished);
        QVERIFY2(outcome.errorText().startsWith(u"Cannot write the update file"_s),
                 qPrintable(outcome.errorText()));
    }

    // The archive goes into a folder of this user that nobody else can enter.
    void destinationIsPrivate() {
        auto calls = std::make_shared<Calls>();
        const UpdatePlatform platform =
            testPlatform(temp->path(), u"/opt/x/app"_s, calls, {}, UpdatePlatform::Installer::Shell);
        // Creates a private subfolder in the temporary directory and returns the archive path
        // inside it; the checks below expect the folder's parent to be exactly that directory.
        const auto outcome = runTask(UpdateService::_destinationFile(u"app-2.zip"_s, platform));
        QVERIFY(outcome.ok());
        const QFileInfo file(*outcome.value);
        QCOMPARE(file.fileName(), u"app-2.zip"_s);
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(temp->path()).absoluteFilePath());
        // None of group read or other read, write and execute may be set on the new folder.
        QCOMPARE(QFile::permissions(file.absolutePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                            QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // A folder of that name that others may enter is refused.
        QVERIFY(QFile::setPermissions(file.absolutePath(), QFileDevice::Permissions(0x7777)));
        // A second call with the same name finds the folder opened to everyone, including the
        // set-id and sticky bits of 0x7777, and must fail rather than reuse it.
        const auto refused = runTask(UpdateService::_destinationFile(u"app-2.zip"_s, platform));
        QVERIFY(refused.finished && refused.error);
    }

    void signatures_data() {
        QTest::addColumn<int>(
            "tamper"); // 0 valid, 1 flipped bit, 2 other key, 3 empty, 4 malformed, 5 short, 6 no key
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << 0 << true;
        QTest::newRow("one flipped bit in the archive") << 1 << false;
        QTest::newRow("signed by another key") << 2 << false;
        QTest::newRow("empty signature") << 3 << false;
        QTest::newRow("malformed base64") << 4 << false;
        QTest::newRow("truncated signature") << 5 << false;
        QTest::newRow("no key in the build") << 6 << false;
    }
    void signatures() {
        QFETCH(int, tamper);
        QFETCH(bool, valid);
        QByteArray archive = randomBytes(4096);
        QString signature = UpdateSignature::sign(key.privateKeyPem, sha256(archive));
        // The correct key is second in the list, so verify must try every listed key, not only the
        // first.
        QList<QByteArray> keys{UpdateSignature::generateKeyPair().publicKey, key.publicKey};
        switch (tamper) {
        case 1:
            // Flipping bit 0x10 of byte 1000 after signing changes the digest, so the otherwise
            // correct signature no longer matches.
            archive[1000] = char(archive[1000] ^ 0x10);
            break;
        case 2:
            signature =
                UpdateSignature::sign(UpdateSignature::generateKeyPair().privateKeyPem, sha256(archive));
            break;
        case 3:
            signature.clear();
            break;
        case 4:
            // Swaps the first 11 characters for ones outside the base64 alphabet while keeping the
            // total length.
            signature = u"not*base64!"_s + signature.mid(11);
            break;
        case 5:
            // Decodes, keeps at most 63 bytes and re-encodes, so the text is still valid base64
            // but the signature is shortened.
            signature = QString::fromLatin1(QByteArray::fromBase64(signature.toLatin1()).left(63).toBase64());
            break;
        case 6:
            keys.clear();
            break;
        }
        QCOMPARE(UpdateSignature::verify(sha256(archive), signature, keys), valid);
    }

    void publicKeysSetting() {
        const QString one = QString::fromLatin1(key.publicKey.toBase64());
        const QString two = QString::fromLatin1(UpdateSignature::generateKeyPair().publicKey.toBase64());
        // A comma followed by a space and a trailing newline are both accepted as separators,
        // giving two keys.
        QCOMPARE(UpdateSignature::parsePublicKeys(one + u", "_s + two + u"\n"_s).size(), 2);
        QCOMPARE(UpdateSignature::parsePublicKeys(QString()).size(), 0);
        // A value that decodes but is not a valid key throws std::invalid_argument instead of
        // being skipped silently.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, UpdateSignature::parsePublicKeys(u"c2hvcnQ="_s));
        // The build's keys are exactly the configured ones (none by default: nothing is installed).
        QCOMPARE(UpdateSignature::buildPublicKeys(),
                 UpdateSignature::parsePublicKeys(QStringLiteral(TARVEN_UPDATE_PUBLIC_KEYS)));
        // The system platform takes its keys from the build setting, so a build configured without
        // keys installs nothing.
        QCOMPARE(UpdatePlatform::system().publicKeys, UpdateSignature::buildPublicKeys());
    }

    // An archive that fails the check is deleted and nothing is started.
    void unverifiedArchiveIsNotInstalled_data() {
        QTest::addColumn<bool>("keyInBuild");
        QTest::addColumn<bool>("tampered");
        QTest::newRow("tampered archive") << true << true;
        QTest::newRow("build without a key") << false << false;
    }
    void unverifiedArchiveIsNotInstalled() {
        QFETCH(bool, keyInBuild);
        QFETCH(bool, tampered);
        QByteArray archive = randomBytes(10000);
        const QString signature = UpdateSignature::sign(key.privateKeyPem, sha256(archive));
        // The archive is changed after it was signed, so the served bytes no longer match the
        // signature.
        if (tampered)
            archive[5] = char(archive[5] ^ 1);
        backend->setDefault("GET", u"/files/app-2.0.0.zip"_s, FakeAnswer::raw(archive, "application/zip"));
        auto calls = std::make_shared<Calls>();
        const UpdatePlatform platform =
            testPlatform(temp->path(), temp->filePath(u"install/app"_s), calls,
                         keyInBuild ? QList<QByteArray>{key.publicKey} : QList<QByteArray>{},
                         UpdatePlatform::Installer::Shell);
        const auto outcome = runTask(UpdateService::downloadAndInstall(
            url(u"/files/app-2.0.0.zip"_s), signature, Progress().callback(), platform));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), QString::fromUtf8(UpdateService::notVerifiedText));
        // The same name yields the same private folder and file path, which lets the test confirm
        // the refused archive was deleted.
        const QString archivePath =
            *runTask(UpdateService::_destinationFile(u"app-2.0.0.zip"_s, platform)).value;
        QVERIFY(!QFile::exists(archivePath));
        // Neither the installer was started nor exit requested, so a failed check leaves the
        // running application untouched.
        QVERIFY(calls->started.isEmpty());
        QVERIFY(calls->exits.isEmpty());
    }

    // The PowerShell installer, byte for byte, with single quotes in every path.
    void powerShellScriptText() {
        // Every path contains a single quote, so the quoting of all three script variables is
        // checked.
        const QByteArray script =
            InstallerScript::powerShell(uR"(C:\Users\O'Brien\AppData\Local\Temp\app-1.5.0.zip)"_s,
                                        uR"(C:\Program Files\Tarven's Hours)"_s,
                                        uR"(C:\Program Files\Tarven's Hours\tarven_hours.exe)"_s);
        const QByteArray expected =
            "# Auto-generated by Tarven Hours. Replaces the installed files with the\n"
            "# downloaded update once the app has closed, then starts it again.\n"
            "$ErrorActionPreference = 'SilentlyContinue'\n"
            "$zip        = 'C:\\Users\\O''Brien\\AppData\\Local\\Temp\\app-1.5.0.zip'\n"
            "$installDir = 'C:\\Program Files\\Tarven''s Hours'\n"
            "$exePath    = 'C:\\Program Files\\Tarven''s Hours\\tarven_hours.exe'\n"
            "$procName   = [System.IO.Path]::GetFileNameWithoutExtension($exePath)\n"
            "\n"
            "# Wait (up to 30s) for the app to exit so its files are no longer locked.\n"
            "for ($i = 0; $i -lt 60; $i++) {\n"
            "    if (-not (Get-Process -Name $procName -ErrorAction SilentlyContinue)) { break }\n"
            "    Start-Sleep -Milliseconds 500\n"
            "}\n"
            "Start-Sleep -Milliseconds 500\n"
            "\n"
            "$staging = Join-Path $env:TEMP 'tarven_hours_update_files'\n"
            "if (Test-Path $staging) { Remove-Item $staging -Recurse -Force }\n"
            "Expand-Archive -Path $zip -DestinationPath $staging -Force\n"
            "\n"
            "# Some archives wrap everything in a single top-level folder; step into it.\n"
            "$items = Get-ChildItem $staging\n"
            "if ($items.Count -eq 1 -and $items[0].PSIsContainer) { $staging = $items[0].FullName }\n"
            "\n"
            "Copy-Item -Path (Join-Path $staging '*') -Destination $installDir -Recurse -Force\n"
            "\n"
            "Remove-Item $zip -Force\n"
            "Start-Process -FilePath $exePath\n";
        QCOMPARE(script, expected);
        // 27 lines, each ending in a bare LF, and no UTF-8 byte order mark at the start.
        QCOMPARE(script.count('\n'), 27);
        QVERIFY(!script.contains('\r'));
        QVERIFY(!script.startsWith("\xEF\xBB\xBF"));
        // Non-ASCII paths are written as UTF-8.
        QVERIFY(InstallerScript::powerShell(u"C:\\Temp\\ä.zip"_s, u"C:\\A"_s, u"C:\\A\\b.exe"_s)
                    .contains("'C:\\Temp\\\xC3\xA4.zip'"));
    }

    void shellQuoting() {
        // A single quote ends the quoted text, adds an escaped quote and reopens it: ' becomes
        // '\''.
        QCOMPARE(InstallerScript::shellQuoted(u"/opt/Tarven's Hours"_s), u"'/opt/Tarven'\\''s Hours'"_s);
        // PowerShell doubles each single quote: a'b''c becomes 'a''b''''c'.
        QCOMPARE(InstallerScript::powerShellQuoted(u"a'b''c"_s), u"'a''b''''c'"_s);
    }

    // The Windows path: the script next to the archive, powershell.exe with the exact arguments,
    // and exit code 0 no sooner than 300 ms later.
    void installWindowsStartsScriptThenExits() {
        auto calls = std::make_shared<Calls>();
        const QString exe = temp->filePath(u"Tarven's Hours/tarven_hours.exe"_s);
        const UpdatePlatform platform =
            testPlatform(temp->path(), exe, calls, {}, UpdatePlatform::Installer::PowerShell);
        const QString archive = temp->filePath(u"app-1.5.0.zip"_s);
        // An older and longer file at the script path shows that the new script truncates it
        // instead of overwriting only its beginning.
        QFile old(temp->filePath(u"tarven_hours_update.ps1"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer script that must be replaced entirely\n\n\n\n\n\n\n\n");
        old.close();

        const auto outcome = runTask(UpdateService::_installWindows(archive, platform));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const QString script = QDir::toNativeSeparators(temp->filePath(u"tarven_hours_update.ps1"_s));
        // The installation folder passed to the script is the folder that contains the executable.
        QCOMPARE(readAll(script),
                 InstallerScript::powerShell(QDir::toNativeSeparators(archive),
                                             QDir::toNativeSeparators(temp->filePath(u"Tarven's Hours"_s)),
                                             QDir::toNativeSeparators(exe)));
        QCOMPARE(calls->started.size(), 1);
        QCOMPARE(calls->started[0].first, u"powershell.exe"_s);
        QCOMPARE(calls->started[0].second, (QStringList{u"-NoProfile"_s, u"-ExecutionPolicy"_s, u"Bypass"_s,
                                                        u"-WindowStyle"_s, u"Hidden"_s, u"-File"_s, script}));
        QCOMPARE(calls->exits, QList<int>{0});
        QVERIFY2(calls->msFromStartToExit >= 300, qPrintable(QString::number(calls->msFromStartToExit)));
    }

    // A process that cannot be started is the caller's failure; the application keeps running.
    void startFailureIsPassedOn() {
        auto calls = std::make_shared<Calls>();
        UpdatePlatform platform =
            testPlatform(temp->path(), temp->filePath(u"app"_s), calls, {}, UpdatePlatform::Installer::Shell);
        // The exception text becomes the outcome's error text unchanged.
        platform.startDetached = [](const QString&, const QStringList&) {
            throw std::runtime_error("Could not start /bin/sh: denied");
        };
        const auto outcome = runTask(UpdateService::_installLinux(temp->filePath(u"a.zip"_s), platform));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), u"Could not start /bin/sh: denied"_s);
        // exit is never called when the start failed.
        QVERIFY(calls->exits.isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order,
// wrapping each test in init and cleanup.
QTEST_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
