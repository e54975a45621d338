// tarven-release: the publisher's side of the update authenticity check.
//
//   tarven-release keygen -o KEY
//       Writes a new Ed25519 private key (PEM, readable by its owner only) and prints the public key
//       in base64, as the build setting TARVEN_UPDATE_PUBLIC_KEYS takes it.
//   tarven-release sign --key KEY --version V --update-url URL --download-url URL
//                       [--notes TEXT] [--mandatory] ARCHIVE
//       Prints the release descriptor (JSON) for the archive, with its signature in
//       "download_signature": Ed25519 over the SHA-256 digest of the archive.

#include "update/updatesignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Writes the text as UTF-8 bytes, adds no line end and does not check how many bytes were written.
void print(FILE* stream, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
}

// Prints the synopsis to standard error and returns 2, the status for a usage error; every
// argument problem in keygen, sign and main ends here.
int usage() {
    print(stderr,
          QStringLiteral("Usage:\n"
                         "  tarven-release keygen -o KEY\n"
                         "  tarven-release sign --key KEY --version V --update-url URL --download-url URL\n"
                         "                      [--notes TEXT] [--mandatory] ARCHIVE\n"));
    return 2;
}

// Adds the tool name in front, ends the line and returns 1, the status for a failed read, write or
// signing step.
int fail(const QString& message) {
    print(stderr, QStringLiteral("tarven-release: ") + message + u'\n');
    return 1;
}

int keygen(const QStringList& args) {
    // Takes exactly two arguments, -o and the path; anything else, including a missing path, is a
    // usage error.
    if (args.size() != 2 || args.at(0) != u"-o")
        return usage();
    const QString path = args.at(1);
    const UpdateSignature::KeyPair pair = UpdateSignature::generateKeyPair();
    QFile file(path);
    // Never replaces a key: losing the publisher's key means no installed copy can be updated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    // A short write or a failed flush removes the file, so a partial key is not left at the path,
    // and the public key is printed only after the private key is stored.
    if (file.write(pair.privateKeyPem) != pair.privateKeyPem.size() || !file.flush()) {
        file.remove();
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    file.close();
    print(stdout, QString::fromLatin1(pair.publicKey.toBase64()) + u'\n');
    return 0;
}

int sign(const QStringList& args) {
    QString keyPath, version, updateUrl, downloadUrl, archive;
    std::optional<QString> notes;
    bool mandatory = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Moves the argument after the option into out; it returns false when the option is the
        // last argument, and sign turns that into a usage error.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i);
            return true;
        };
        bool ok = true;
        if (arg == u"--key")
            ok = value(keyPath);
        else if (arg == u"--version")
            ok = value(version);
        else if (arg == u"--update-url")
            ok = value(updateUrl);
        else if (arg == u"--download-url")
            ok = value(downloadUrl);
        else if (arg == u"--notes") {
            // Sets notes even to an empty string, so an empty --notes gives an empty text in the
            // descriptor while no --notes gives null.
            QString text;
            ok = value(text);
            notes = text;
        } else if (arg == u"--mandatory")
            mandatory = true;
        else if (arg.startsWith(u"--") || !archive.isEmpty())
            return usage();
        else
            archive = arg;
        if (!ok)
            return usage();
    }
    if (keyPath.isEmpty() || version.isEmpty() || updateUrl.isEmpty() || downloadUrl.isEmpty() ||
        archive.isEmpty())
        return usage();
    // Only warns and goes on; the comparison ignores case, so a name ending in .ZIP passes too.
    if (!downloadUrl.toLower().endsWith(u".zip"))
        print(stderr, QStringLiteral(
                          "tarven-release: warning: the download address should end in a .zip file name\n"));

    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(keyPath, keyFile.errorString()));
    const QByteArray pem = keyFile.readAll();
    keyFile.close();

    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(archive, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file through to its end and returns false on a read error.
    if (!hash.addData(&file))
        return fail(QStringLiteral("cannot read %1").arg(archive));

    // The signature is made over the 32-byte digest from hash.result(), not over the archive
    // bytes.
    const QString signature = UpdateSignature::sign(pem, hash.result());
    // ordered_json keeps keys in the order they are set here, so the printed descriptor lists them
    // in this order, indented by two spaces.
    nlohmann::ordered_json descriptor;
    descriptor["latest_version"] = version.toStdString();
    descriptor["update_url"] = updateUrl.toStdString();
    descriptor["release_notes"] =
        notes ? nlohmann::ordered_json(notes->toStdString()) : nlohmann::ordered_json();
    descriptor["is_mandatory"] = mandatory;
    descriptor["download_url"] = downloadUrl.toStdString();
    descriptor["download_signature"] = signature.toStdString();
    print(stdout, QString::fromStdString(descriptor.dump(2)) + u'\n');
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // arguments() needs the QCoreApplication above; mid(1) drops the program name, so args starts
    // with the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    // Any std::exception thrown while generating, reading or signing becomes a message and status
    // 1 instead of ending the process.
    try {
        if (args.at(0) == u"keygen")
            return keygen(args.mid(1));
        if (args.at(0) == u"sign")
            return sign(args.mid(1));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // An unknown command falls through to the usage text and status 2.
    return usage();
}
