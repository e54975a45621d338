// Token storage at rest: sealed values in the preferences file, the key sources, clear values written
// back protected, unreadable values counted as missing, and no secret in the diagnostic output.
#include "api/settingstokenstorage.h"
#include "apitestfixture.h"
#include "platform/linux/sealedtokenprotector.h"
#include "platform/linux/sealingkeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Read and write for the owner, nothing else.
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Every group and other bit; a masked result of zero means the path is closed to everyone but the
// owner.
constexpr QFileDevice::Permissions groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;

QFileDevice::Permissions unixPermissions(const QString& path) {
    // Qt reports the owner bits also as "user" bits; compare on owner, group and others only.
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// With withKeyring, an unreachable keyring comes before the key file. The protector must then seal
// with the file, as weakerModeIsSaidOnceAndQuickly expects.
std::unique_ptr<SealedTokenProtector> fileProtector(const QString& keyPath, bool withKeyring = false) {
    std::vector<std::unique_ptr<SealingKeySource>> sources;
    if (withKeyring) // a keyring that cannot be reached, as on a machine without a session bus
        sources.push_back(
            std::make_unique<KeyringKeySource>(q("tarven-hours-test"), q("k"), [] { return false; }));
    sources.push_back(std::make_unique<KeyFileKeySource>(keyPath));
    return std::make_unique<SealedTokenProtector>(std::move(sources));
}

// A client over the fake backend whose tokens live in an INI file sealed with a key file.
struct DiskFixture {
    // Declared first so it is built before ini and keyPath, whose initialisers call dir.filePath.
    // The folder and everything in it are removed with the fixture.
    QTemporaryDir dir;
    FakeBackend backend;
    // The config and data folders below dir do not exist yet; the storage and the key source have
    // to create them.
    QString ini = dir.filePath(q("config/tarven-hours/tarven-hours.ini"));
    QString keyPath = dir.filePath(q("data/tarven-hours/token-sealing.key"));

    // Each call makes a new client over the same INI and key files and loads its tokens, like a
    // restart, so tests can check what a later run reads back.
    std::unique_ptr<ApiClient> client() {
        auto storage = std::make_unique<SettingsTokenStorage>(ini, fileProtector(keyPath));
        auto made = std::make_unique<ApiClient>(backend.baseUrl(), std::move(storage));
        run(made->loadTokens());
        return made;
    }
    // Gives empty bytes when the file does not exist yet.
    QByteArray iniBytes() const {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void answerSignIn(const char* access, const char* refresh) {
        backend.setDefault(
            "POST", q("/auth/login"),
            FakeAnswer::json({{"accessToken", access},
                              {"refreshToken", refresh},
                              {"user", {{"email", "ann@example.org"}, {"emailVerifiedAt", nullptr}}}}));
    }
};

// Read by captureMessage; while it is null, messages are dropped. Tests set it around installing
// the handler and reset it afterwards.
QStringList* capturedMessages = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedMessages)
        capturedMessages->append(QString::fromLatin1(context.category ? context.category : "") + u' ' +
                                 message);
}

} // namespace

class TestApiTokens : public QObject {
    Q_OBJECT
private slots:
    // Row codes: 0 opens unchanged; 1 uses another key; 2 uses another entry name; 3 flips one
    // bit; 4 drops the last byte.
    void sealedValueOpensOnlyWithItsKeyAndEntry_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("unchanged") << 0;
        QTest::newRow("other key") << 1;
        QTest::newRow("other entry") << 2;
        QTest::newRow("flipped byte") << 3;
        QTest::newRow("cut short") << 4;
    }
    void sealedValueOpensOnlyWithItsKeyAndEntry() {
        QFETCH(int, change);
        const QByteArray key = randomKey();
        // The entry name is bound into the sealed value along with the key (see row 2).
        QByteArray sealed = SealedTokenProtector::seal(key, "tarven_access_token", "tok-\xc3\xa9");
        // The plaintext is six bytes ("tok-" plus two), so the sealed form adds 28 bytes to it.
        QCOMPARE(sealed.size(), 12 + 6 + 16);
        QVERIFY(!sealed.contains("tok-"));
        QByteArray openKey = key;
        QByteArray entry = "tarven_access_token";
        if (change == 1)
            openKey = randomKey();
        if (change == 2)
            entry = "tarven_refresh_token";
        // Flips the lowest bit of byte 14; any such change must make opening fail rather than
        // return altered text.
        if (change == 3)
            sealed[14] = char(sealed[14] ^ 0x01);
        if (change == 4)
            sealed.chop(1);
        // Gives no value whenever the key, the entry or the bytes do not match.
        const auto opened = SealedTokenProtector::open(openKey, entry, sealed);
        QCOMPARE(opened.has_value(), change == 0);
        if (opened)
            QCOMPARE(*opened, QByteArray("tok-\xc3\xa9"));
    }

    void keyFileIsPrivate() {
        QTemporaryDir dir;
        const QString path = dir.filePath(q("data/tarven-hours/token-sealing.key"));
        KeyFileKeySource source(path);
        // key(false) only reads and creates nothing; key(true) creates a key when none exists.
        QVERIFY(!run(source.key(false)).value->has_value()); // nothing is created when only reading
        QVERIFY(!QFile::exists(path));

        const auto first = *run(source.key(true)).value;
        QVERIFY(first && first->size() == 32);
        QCOMPARE(unixPermissions(path), ownerReadWrite);
        // The folder the key source created also has no group or other bits.
        QCOMPARE(unixPermissions(dir.filePath(q("data/tarven-hours"))) & groupOrOthers,
                 QFileDevice::Permissions());
        QCOMPARE(*run(source.key(false)).value, first);

        // A key file that was opened up to others is closed again on use.
        QFile::setPermissions(path, ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QCOMPARE(*run(source.key(false)).value, first);
        QCOMPARE(unixPermissions(path), ownerReadWrite);

        // A damaged key file is replaced by a new key when one is needed.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("short");
        damaged.close();
        // A five-byte file is not accepted as a key: reading gives none, and key(true) writes a
        // fresh 32-byte key that differs from the first.
        QVERIFY(!run(source.key(false)).value->has_value());
        const auto fresh = *run(source.key(true)).value;
        QVERIFY(fresh && fresh->size() == 32 && fresh != first);
        QCOMPARE(unixPermissions(path), ownerReadWrite);
    }

    void weakerModeIsSaidOnceAndQuickly() {
        QTemporaryDir dir;
        auto protector = fileProtector(dir.filePath(q("k/key")), true);
        QStringList messages;
        capturedMessages = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        QElapsedTimer clock;
        clock.start();
        // Both calls go through the keyring that cannot be reached. Together they must finish
        // under a second and log the "weaker protection" notice exactly once.
        const auto first = run(protector->protect(q("tarven_access_token"), q("value-1")));
        const auto second = run(protector->protect(q("tarven_refresh_token"), q("value-2")));
        const qint64 elapsed = clock.elapsed();
        qInstallMessageHandler(previous);
        capturedMessages = nullptr;
        QVERIFY(first.succeeded() && second.succeeded());
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        // The prefix names the file source, so a sealed value records which source sealed it.
        QVERIFY((*first.value).startsWith(q("tarven-sealed:v1:file:")));
        QVERIFY(protector->isProtected(*first.value));
        QCOMPARE(*run(protector->unprotect(q("tarven_access_token"), *first.value)).value,
                 std::optional<QString>(q("value-1")));
        QCOMPARE(messages.filter(q("weaker protection")).size(), 1);
    }

    void defaultFileLocation() {
        QTemporaryDir dir;
        // isNull tells an unset variable from an empty one, so the environment is restored exactly
        // as it was.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const QString path = SettingsTokenStorage::defaultPath();
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
        // The default path lies under XDG_CONFIG_HOME.
        QCOMPARE(path, dir.path() + q("/tarven-hours/tarven-hours.ini"));
    }

    // After sign-in and after a renewal the preferences file holds only sealed values, which a new client
    // reads back; sign-out removes them.
    void tokensOnDiskAreSealed() {
        DiskFixture f;
        f.answerSignIn("acc-disk-1", "ref-disk-1");
        auto client = f.client();
        QVERIFY(run(client->login(q("ann@example.org"), q("pw"))).succeeded());
        QByteArray onDisk = f.iniBytes();
        // The sealed values are written quoted in the INI file, and neither token appears there in
        // plain form.
        QVERIFY(onDisk.contains("tarven_access_token=\"tarven-sealed:v1:file:"));
        QVERIFY(onDisk.contains("tarven_refresh_token=\"tarven-sealed:v1:file:"));
        QVERIFY(!onDisk.contains("acc-disk-1") && !onDisk.contains("ref-disk-1"));
        QCOMPARE(unixPermissions(f.ini), ownerReadWrite);
        QCOMPARE(unixPermissions(f.keyPath), ownerReadWrite);
        QCOMPARE(f.client()->accessToken(), std::optional<QString>(q("acc-disk-1")));

        f.backend.enqueue("GET", q("/work-logs"), FakeAnswer::json({{"message", "expired"}}, 401));
        f.backend.setDefault("GET", q("/work-logs"), FakeAnswer::json(Json::array()));
        f.backend.setDefault(
            "POST", q("/auth/refresh"),
            FakeAnswer::json({{"accessToken", "acc-disk-2"}, {"refreshToken", "ref-disk-2"}}));
        // The first GET meets a 401, so this call renews, and the new pair must also be stored
        // sealed.
        QVERIFY(run(client->getWorkLogs()).succeeded());
        onDisk = f.iniBytes();
        QVERIFY(!onDisk.contains("acc-disk-") && !onDisk.contains("ref-disk-"));
        auto reloaded = f.client();
        QCOMPARE(reloaded->accessToken(), std::optional<QString>(q("acc-disk-2")));
        QCOMPARE(reloaded->refreshToken(), std::optional<QString>(q("ref-disk-2")));

        f.backend.setDefault("POST", q("/auth/logout"), FakeAnswer::empty());
        QVERIFY(run(client->logout()).succeeded());
        // Sign-out removes the keys from the file, not just their values.
        QVERIFY(!f.iniBytes().contains("tarven_"));
        QVERIFY(!f.client()->accessToken());
    }

    // The preferences file and its folder are private from the moment they exist, whatever the
    // process's file mask; a file left readable by an older version is narrowed, never widened.
    void settingsFileIsPrivateFromCreation_data() {
        QTest::addColumn<bool>("existedReadable");
        QTest::newRow("new file") << false;
        QTest::newRow("file readable by others") << true;
    }
    void settingsFileIsPrivateFromCreation() {
        QFETCH(bool, existedReadable);
        DiskFixture f;
        if (existedReadable) {
            QVERIFY(QDir().mkpath(QFileInfo(f.ini).absolutePath()));
            QFile old(f.ini);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QVERIFY(QFile::setPermissions(f.ini,
                                          ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // With mask 0 nothing is narrowed by the process, so any private permissions below must
        // come from the storage itself.
        const mode_t mask = ::umask(0); // the most permissive mask: anything created is as open as asked
        QVERIFY(run(f.client()->_saveTokens(q("acc-p"), q("ref-p"))).succeeded());
        ::umask(mask);
        QCOMPARE(unixPermissions(f.ini), ownerReadWrite);
        // The folder check applies only to the new-file row; in the other row the test created the
        // folder itself with mkpath.
        if (!existedReadable)
            QCOMPARE(unixPermissions(QFileInfo(f.ini).absolutePath()),
                     ownerReadWrite | QFileDevice::ExeOwner);
        // No file whose name contains ".ini." is left beside the preferences file.
        QVERIFY(
            !QFileInfo(f.ini).dir().entryList(QDir::Files).filter(q(".ini.")).size()); // no temporary left
    }

    void clearValueIsReadAndSealedAtNextSave() {
        DiskFixture f;
        {
            // QSettings writes the tokens unsealed; the client must still read them as they are.
            QSettings settings(f.ini, QSettings::IniFormat);
            settings.setValue(q("tarven_access_token"), q("acc-clear"));
            settings.setValue(q("tarven_refresh_token"), q("ref-clear"));
        }
        auto client = f.client();
        QCOMPARE(client->accessToken(), std::optional<QString>(q("acc-clear")));
        QCOMPARE(client->refreshToken(), std::optional<QString>(q("ref-clear")));
        // Saving, even with the same values, replaces the clear text with sealed values that a new
        // client can open.
        QVERIFY(run(client->_saveTokens(q("acc-clear"), q("ref-clear"))).succeeded());
        const QByteArray onDisk = f.iniBytes();
        QVERIFY(!onDisk.contains("acc-clear") && !onDisk.contains("ref-clear"));
        QVERIFY(onDisk.contains("tarven-sealed:v1:"));
        QCOMPARE(f.client()->refreshToken(), std::optional<QString>(q("ref-clear")));
    }

    void unopenableValueCountsAsMissing() {
        DiskFixture f;
        QVERIFY(run(f.client()->_saveTokens(q("acc-lost"), q("ref-lost"))).succeeded());
        // With the key gone, the sealed values cannot be opened and the new client reports no
        // tokens at all.
        QVERIFY(QFile::remove(f.keyPath)); // the key is lost
        auto client = f.client();
        QVERIFY(!client->accessToken());
        QVERIFY(!client->refreshToken());
        // Sign-in works again and seals with a new key.
        f.answerSignIn("acc-new", "ref-new");
        // Sign-in seals with a newly created key, which the next client can read.
        QVERIFY(run(client->login(q("ann@example.org"), q("pw"))).succeeded());
        QCOMPARE(f.client()->accessToken(), std::optional<QString>(q("acc-new")));
    }

    // Canary values for the password, the tokens and the key must never reach the diagnostic output,
    // even with every category of the client switched on.
    void noSecretInDiagnostics() {
        DiskFixture f;
        const QString password = q("pw-CANARY-7f3a");
        f.answerSignIn("acc-CANARY-1b2c", "ref-CANARY-9d8e");
        f.backend.enqueue("GET", q("/work-logs"), FakeAnswer::json({{"message", "expired"}}, 401));
        f.backend.setDefault("GET", q("/work-logs"), FakeAnswer::json(Json::array()));
        f.backend.enqueue(
            "POST", q("/auth/refresh"),
            FakeAnswer::json({{"accessToken", "acc-CANARY-2f4e"}, {"refreshToken", "ref-CANARY-6a5b"}}));
        // Only the first renewal succeeds; any later refresh is refused.
        f.backend.setDefault("POST", q("/auth/refresh"), FakeAnswer::json({{"message", "revoked"}}, 401));
        // The profile request meets a 401, and its renewal is refused, which signs the session
        // out.
        f.backend.setDefault("GET", q("/profiles/me"), FakeAnswer::json({{"message", "expired"}}, 401));

        QStringList messages;
        capturedMessages = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        // Turns on every category under "tarven." so the trace and debug lines are written too.
        QLoggingCategory::setFilterRules(q("tarven.*=true"));
        auto client = f.client();
        const auto signIn = run(client->login(q("ann@example.org"), password));
        const auto renewed = run(client->getWorkLogs());                              // a renewal
        const auto failedSignIn = run(client->login(q("ann@example.org"), password)); // refused below
        const auto signedOut = run(client->getProfile());                             // renewal refused
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        capturedMessages = nullptr;

        QVERIFY(signIn.succeeded());
        QVERIFY(renewed.succeeded());
        // The second sign-in may succeed or fail; only what gets logged matters here.
        QVERIFY(failedSignIn.succeeded() || failedSignIn.failedWith<ApiException>());
        QVERIFY(signedOut.failedWith<ApiException>());
        // Shows that trace lines were captured, so the absence of secrets below is meaningful.
        QVERIFY(!messages.filter(q("renewed")).isEmpty()); // the trace was on
        const QByteArray key = [&] {
            QFile file(f.keyPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The key file is read so that its hex and base64 forms can be searched for in the log.
        QCOMPARE(key.size(), 32);
        const QString all = messages.join(u'\n');
        QVERIFY2(!all.contains(q("CANARY")), qPrintable(all));
        QVERIFY(!all.contains(QString::fromLatin1(key.toHex())) &&
                !all.contains(QString::fromLatin1(key.toBase64())));
    }
};

QTEST_GUILESS_MAIN(TestApiTokens)
#include "tst_api_tokens.moc"
