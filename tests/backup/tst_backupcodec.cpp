// The backup file format: key, counter mode, padding, the failures of a bad file, the document and
// the offered file name.

#include "backup/tarvenbackup.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>

using Json = TarvenBackup::Json;

namespace {

const QString password = QStringLiteral("fake-password-for-tests");

// QByteArray::fromHex skips characters that are not hex digits, so a typo shortens the result
// instead of failing.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// AES-256 of single blocks, to check the counter arithmetic independently of counter mode.
QByteArray ecb(const QByteArray& key, const QByteArray& blocks) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray out(blocks.size(), '\0');
    int length = 0;
    // ECB takes no initialisation vector, so each 16-byte block is encrypted on its own, which
    // gives E(block) for comparing against the counter stream.
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()), nullptr);
    // With padding off and input in whole 16-byte blocks, EVP_EncryptUpdate writes exactly
    // blocks.size() bytes. That is why no final call is made; callers must pass a multiple of 16.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(blocks.constData()), int(blocks.size()));
    EVP_CIPHER_CTX_free(context);
    return out;
}

// A document of exactly n bytes that parses as a JSON object (n >= 2); smaller sizes give raw bytes.
QByteArray documentOfSize(int n) {
    // The wrapper {"x":"…"} adds 8 bytes, so n - 8 letters give exactly n bytes. For example, 16
    // gives 8 letters. Sizes below 16 use raw bytes.
    if (n < 16)
        return QByteArray(n, 'x');
    QByteArray doc = "{\"x\":\"";
    doc.append(QByteArray(n - 8, 'a'));
    doc.append("\"}");
    return doc;
}

// Decrypts and parses the way an import would. It returns the BackupFormatError text, or a marker
// that cannot equal any expected error; other exception types escape and fail the test.
QString decryptError(const QByteArray& file, const QString& pass = password) {
    try {
        TarvenBackup::parseDocument(TarvenBackup::decrypt(file, pass));
    } catch (const BackupFormatError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestBackupCodec : public QObject {
    Q_OBJECT

private slots:
    void deriveKeyIsSha256OfUtf8() {
        QCOMPARE(TarvenBackup::deriveKey(QStringLiteral("password")).toHex(),
                 QByteArray("5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8"));
        // Non-ASCII goes in as UTF-8 ("é" = c3 a9).
        QCOMPARE(TarvenBackup::deriveKey(QStringLiteral("\u00e9")),
                 QCryptographicHash::hash(QByteArray("\xc3\xa9"), QCryptographicHash::Sha256));
        // The key is always 32 bytes, the AES-256 key length, whatever the password's length.
        QCOMPARE(TarvenBackup::deriveKey(QStringLiteral("x")).size(), 32);
    }

    // The file size is the 16-byte initialisation vector plus the padded document, and padding
    // always adds 1 to 16 bytes. So 0 or 15 bytes give 16 + 16 = 32, 16 or 17 give 16 + 32 = 48,
    // and 1 MiB, a whole number of blocks, gains one full block.
    void roundTrip_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("fileSize");
        QTest::newRow("empty") << 0 << 32;
        QTest::newRow("15 bytes") << 15 << 32;
        QTest::newRow("16 bytes") << 16 << 48;
        QTest::newRow("17 bytes") << 17 << 48;
        QTest::newRow("1 MiB") << (1 << 20) << (16 + (1 << 20) + 16);
    }
    void roundTrip() {
        QFETCH(int, size);
        QFETCH(int, fileSize);
        const QByteArray doc = documentOfSize(size);
        const QByteArray file = TarvenBackup::encrypt(doc, password);
        QCOMPARE(file.size(), fileSize);
        QCOMPARE(TarvenBackup::decrypt(file, password), doc);
        // A new initialisation vector every time.
        const QByteArray again = TarvenBackup::encrypt(doc, password);
        // Only the first 16 bytes, the initialisation vector, are compared; two equal random
        // vectors would mean it was reused.
        QVERIFY(again.first(16) != file.first(16));
        QCOMPARE(TarvenBackup::decrypt(again, password), doc);
    }

    // The counter block counts as one 128-bit big-endian number, carrying across every byte and
    // wrapping at 2^128.
    void counterCarries_data() {
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("next");
        QTest::newRow("low byte") << hex("000102030405060708090a0b0c0d0e0f")
                                  << hex("000102030405060708090a0b0c0d0e10");
        QTest::newRow("32-bit carry")
            << hex("0000000000000000000000ffffffffff") << hex("00000000000000000000010000000000");
        QTest::newRow("64-bit carry")
            << hex("0000000000000000ffffffffffffffff") << hex("00000000000000010000000000000000");
        QTest::newRow("wraps at 2^128")
            << hex("ffffffffffffffffffffffffffffffff") << hex("00000000000000000000000000000000");
    }
    void counterCarries() {
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, next);
        const QByteArray key = TarvenBackup::deriveKey(password);
        // Encrypting 32 zero bytes leaves the bare key stream, E(iv) followed by E(iv + 1). So the
        // ECB encryption of the two given blocks checks the increment, for example that all-ff
        // wraps to all-00.
        const QByteArray stream = TarvenBackup::ctr(key, iv, QByteArray(32, '\0'));
        QCOMPARE(stream, ecb(key, iv + next));
    }

    void padding_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        // A valid block ends in a byte n from 1 to 16, its last n bytes all equal n, and the
        // length is a positive multiple of 16. The invalid rows each break one part: a 0 byte, 17,
        // a tail of 02 03 03 where 03 needs three 03s, 17 bytes, and nothing at all.
        QTest::newRow("one byte of 1") << QByteArray(15, 'a') + '\x01' << true;
        QTest::newRow("full block of 16") << QByteArray(16, '\x10') << true;
        QTest::newRow("zero") << QByteArray(15, 'a') + '\x00' << false;
        QTest::newRow("17") << QByteArray(15, 'a') + '\x11' << false;
        QTest::newRow("mixed tail") << QByteArray(13, 'a') + "\x02\x03\x03" << false;
        QTest::newRow("not whole blocks") << QByteArray(17, '\x01') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void padding() {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        QCOMPARE(TarvenBackup::unpad(data).has_value(), valid);
        // Each valid row is a whole number of blocks, so pad appends another block and unpad must
        // give back the input unchanged.
        if (valid)
            QCOMPARE(TarvenBackup::unpad(TarvenBackup::pad(data)), data);
    }

    // A file made by the standard tool from hand-padded input reads, and ours reads there.
    void interoperatesWithOpensslCli() {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Skips rather than fails on systems without the openssl command.
        if (openssl.isEmpty())
            QSKIP("openssl command not installed");
        QTemporaryDir dir;
        const QByteArray doc =
            QByteArray(R"({"version":1,"exported_at":"2026-03-01T14:05:00.000","work_logs":[],)"
                       "\"profile\":{\"first_name\":\"Ana\",\"company\":\"Caf") +
            "\xc3\xa9" + "\"}}";
        QFile padded(dir.filePath(QStringLiteral("padded.json")));
        QVERIFY(padded.open(QIODevice::WriteOnly));
        // The input is padded here and the command gets -nopad, so both sides encrypt the same
        // bytes and only the counter mode and key handling are compared.
        padded.write(TarvenBackup::pad(doc));
        padded.close();
        const QByteArray key = TarvenBackup::deriveKey(password);
        // A fixed vector instead of a random one, so encryptWith can reproduce the command's
        // output exactly.
        const QByteArray iv = hex("00112233445566778899aabbccddeeff");
        QProcess enc;
        enc.start(openssl, {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                            QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                            QString::fromLatin1(iv.toHex()), QStringLiteral("-in"), padded.fileName()});
        QVERIFY(enc.waitForFinished(10000));
        QCOMPARE(enc.exitCode(), 0);
        // The file layout is the vector followed by the ciphertext, so the vector is put in front
        // of the command's output.
        const QByteArray file = iv + enc.readAllStandardOutput();
        QCOMPARE(TarvenBackup::decrypt(file, password), doc);
        // Checks the other direction: our encryption with the same key and vector must equal the
        // command's file byte for byte.
        QCOMPARE(TarvenBackup::encryptWith(doc, key, iv), file);
    }

    // Every wrong-password or damaged-file case gives the one text; a file shorter than its
    // initialisation vector is "Invalid backup file".
    void badFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("error");
        const QByteArray good =
            TarvenBackup::encrypt(R"({"version":1,"work_logs":[],"profile":null})", password);
        const QString undecryptable = TarvenBackup::undecryptableText();
        QByteArray flippedLast = good;
        // Flips a bit of the last byte, which after decryption is a padding byte, so unpadding
        // must refuse it.
        flippedLast[flippedLast.size() - 1] = char(flippedLast.back() ^ 0x01);
        QByteArray flippedFirst = good;
        flippedFirst[16] = char(flippedFirst[16] ^ 0x01); // "{" becomes "z"
        QTest::newRow("wrong password") << good << QStringLiteral("another-password") << undecryptable;
        QTest::newRow("flipped bit in padding") << flippedLast << password << undecryptable;
        QTest::newRow("flipped bit in document") << flippedFirst << password << undecryptable;
        // Cutting a block off removes the padding block; cutting one byte leaves no whole number
        // of blocks. Both must read as undecryptable.
        QTest::newRow("truncated by a block") << good.chopped(16) << password << undecryptable;
        QTest::newRow("truncated by a byte") << good.chopped(1) << password << undecryptable;
        // Sixteen bytes is a vector with no ciphertext and 31 leaves a partial block. Both count
        // as undecryptable; only files under 16 bytes, like the 15-byte and empty rows, are an
        // invalid file.
        QTest::newRow("16 bytes") << good.first(16) << password << undecryptable;
        QTest::newRow("31 bytes") << good.first(31) << password << undecryptable;
        QTest::newRow("15 bytes") << good.first(15) << password << TarvenBackup::invalidFileText();
        QTest::newRow("empty") << QByteArray() << password << TarvenBackup::invalidFileText();
    }
    void badFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QString, pass);
        QFETCH(QString, error);
        QCOMPARE(decryptError(file, pass), error);
    }

    void documentIsCompactAndOrdered() {
        const std::vector<Json> logs = {
            Json::parse(
                R"({"id":7,"project_name":"Caf\u00e9 \u2615","hourly_rate":25.0,"break_minutes":30,"zz":null})"),
            Json::parse(R"({"saved_tax":21.0,"id":"b"})")};
        const Json profile = Json::parse(R"({"id":3,"first_name":"Ana","is_24h":true})");
        const QByteArray doc =
            TarvenBackup::buildDocument(logs, profile, QStringLiteral("2026-03-01T14:05:00.123456"));
        const QByteArray expected =
            QByteArray(R"({"version":1,"exported_at":"2026-03-01T14:05:00.123456","work_logs":[)"
                       "{\"id\":7,\"project_name\":\"Caf") +
            "\xc3\xa9 \xe2\x98\x95" +
            "\",\"hourly_rate\":25.0,\"break_minutes\":30,\"zz\":null},{\"saved_tax\":21.0,\"id\":\"b\"}],"
            R"("profile":{"id":3,"first_name":"Ana","is_24h":true}})";
        QCOMPARE(doc, expected);
        const QByteArray empty = R"({"version":1,"exported_at":"t","work_logs":[],"profile":null})";
        // No logs and no profile give an empty array and null, with the version and the time still
        // written first.
        QCOMPARE(TarvenBackup::buildDocument({}, std::nullopt, QStringLiteral("t")), empty);
        // For valid UTF-8, parseDocument must agree with a direct parse.
        QCOMPARE(TarvenBackup::parseDocument(doc).dump(), Json::parse(doc.toStdString()).dump());
    }

    void parseDocumentReplacesInvalidUtf8() {
        // The literal is split after \xff because a hex escape runs over every hex digit that
        // follows, so \xffB would be one escape. The stray byte must become U+FFFD.
        const Json doc = TarvenBackup::parseDocument(QByteArray("{\"company\":\"A\xff"
                                                                "B\"}"));
        QCOMPARE(QString::fromStdString(doc["company"].get<std::string>()), QStringLiteral("A\uFFFDB"));
        // Valid JSON that is an array decrypts but is refused because it is not an object.
        QCOMPARE(decryptError(TarvenBackup::encrypt("[1,2]", password)),
                 QStringLiteral("The backup document is not a JSON object"));
    }

    void fileName_data() {
        QTest::addColumn<QByteArray>("profile"); // JSON text, empty for none
        QTest::addColumn<QString>("name");
        // The name is a prefix, an underscore and the time stamp. The company is trimmed and loses
        // anything but letters, digits and white space, and spaces become underscores while a tab
        // stays. A blank company falls back to first_name_lastname as given. Missing or null names
        // give "Tarven_Hours", while empty strings give "_" alone.
        QTest::newRow("no profile") << QByteArray() << QStringLiteral("TarvenBackup_20260301_1405.tarven");
        QTest::newRow("company punctuation")
            << QByteArray(R"({"company":"Acme & Sons, Ltd.","first_name":"Ana"})")
            << QStringLiteral("Acme__Sons_Ltd_20260301_1405.tarven");
        QTest::newRow("company umlauts")
            << QByteArray(R"({"company":"Ütopia Büro"})") << QStringLiteral("topia_Bro_20260301_1405.tarven");
        QTest::newRow("company trimmed, other white space kept")
            << QByteArray(R"({"company":"  Tab\tCo  "})") << QStringLiteral("Tab\tCo_20260301_1405.tarven");
        QTest::newRow("blank company uses the names")
            << QByteArray(R"({"company":"   ","first_name":"Ana","lastname":"Ruiz"})")
            << QStringLiteral("Ana_Ruiz_20260301_1405.tarven");
        QTest::newRow("names unchanged")
            << QByteArray(R"({"company":null,"first_name":" Ana ","lastname":"R/z"})")
            << QStringLiteral(" Ana _R/z_20260301_1405.tarven");
        QTest::newRow("missing names")
            << QByteArray(R"({"id":1})") << QStringLiteral("Tarven_Hours_20260301_1405.tarven");
        QTest::newRow("null names") << QByteArray(R"({"first_name":null,"lastname":null})")
                                    << QStringLiteral("Tarven_Hours_20260301_1405.tarven");
        QTest::newRow("empty names") << QByteArray(R"({"first_name":"","lastname":""})")
                                     << QStringLiteral("__20260301_1405.tarven");
    }
    void fileName() {
        QFETCH(QByteArray, profile);
        QFETCH(QString, name);
        std::optional<Json> record;
        if (!profile.isEmpty())
            record = Json::parse(profile.toStdString());
        // The seconds are 59, yet the stamp shows only hours and minutes, unrounded.
        const QDateTime when(QDate(2026, 3, 1), QTime(14, 5, 59));
        QCOMPARE(TarvenBackup::fileName(record, when), name);
    }
};

QTEST_GUILESS_MAIN(TestBackupCodec)
#include "tst_backupcodec.moc"
