// tarven-backup: reads a backup file into its JSON document, or writes a backup file from one.
//
//   tarven-backup decrypt FILE.tarven [-o OUT.json] [--password-fd N]
//   tarven-backup encrypt FILE.json -o OUT.tarven [--password-fd N]
//
// The password is read from the terminal without echo, or with --password-fd from that file
// descriptor (one line, the newline removed); never from an argument or the environment, where other
// users and logs could see it. Exit status: 0 success, 1 wrong password, damaged file or a failed read
// or write, 2 usage error.

#include "backup/tarvenbackup.h"
#include "platform/filedialogservice.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usageText =
    "usage: tarven-backup decrypt FILE.tarven [-o OUT.json] [--password-fd N]\n"
    "       tarven-backup encrypt FILE.json -o OUT.tarven [--password-fd N]\n"
    "The password is asked on the terminal (not echoed), or read as one line from descriptor N.\n";

struct Failure {
    int status;
    std::string text;
};

// One line from the descriptor, without its line end.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0 || c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the controlling terminal with echo off.
std::string askPassword(const char* prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw Failure{exitUsage, "no terminal to ask for the password; use --password-fd N"};
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt, std::strlen(prompt));
    std::optional<std::string> line = readLine(tty);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    if (!line)
        throw Failure{exitFailure, "cannot read the password"};
    return *line;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{exitFailure,
                      "cannot read " + path.toStdString() + ": " + file.errorString().toStdString()};
    return file.readAll();
}

void writeOut(const std::optional<QString>& path, const QByteArray& bytes) {
    if (path) {
        writePrivateFile(*path, bytes);
        return;
    }
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0)
        throw Failure{exitFailure, "cannot write the document"};
}

int run(int argc, char** argv) {
    if (argc < 2)
        throw Failure{exitUsage, ""};
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (command != "decrypt" && command != "encrypt")
        throw Failure{exitUsage, "unknown command: " + command};

    std::optional<QString> input;
    std::optional<QString> output;
    std::optional<int> passwordFd;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((argument == "-o" || argument == "--output") && hasValue) {
            output = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--password-fd" && hasValue) {
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || fd < 0 || fd > 65535)
                throw Failure{exitUsage, "--password-fd needs a descriptor number"};
            passwordFd = int(fd);
        } else if (argument == "--password" || argument.rfind("--password=", 0) == 0) {
            throw Failure{exitUsage,
                          "the password is never taken from the command line; use --password-fd N"};
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            throw Failure{exitUsage, "unknown option: " + argument};
        } else if (!input) {
            input = QString::fromLocal8Bit(argv[i]);
        } else {
            throw Failure{exitUsage, "one input file only"};
        }
    }
    if (!input)
        throw Failure{exitUsage, "no input file"};
    const bool encrypting = command == "encrypt";
    if (encrypting && !output)
        throw Failure{exitUsage, "encrypt writes binary data: give the output file with -o"};

    const QByteArray in = readFile(*input);
    std::string password;
    if (passwordFd) {
        std::optional<std::string> line = readLine(*passwordFd);
        if (!line)
            throw Failure{exitFailure,
                          "cannot read the password from descriptor " + std::to_string(*passwordFd)};
        password = std::move(*line);
    } else {
        password = askPassword("Password: ");
        if (encrypting && askPassword("Repeat password: ") != password)
            throw Failure{exitUsage, "the passwords differ"};
    }
    const QString text = QString::fromUtf8(password.data(), qsizetype(password.size()));
    std::fill(password.begin(), password.end(), '\0');

    try {
        if (encrypting) {
            // The app asks for 8 characters at least; a file it could not be given a password for
            // is no use.
            if (text.size() < 8)
                throw Failure{exitUsage, "the password needs at least 8 characters"};
            // A backup the app cannot import is refused; the bytes are written as they are.
            (void)TarvenBackup::parseDocument(in);
            writeOut(output, TarvenBackup::encrypt(in, text));
        } else {
            const QByteArray document = TarvenBackup::decrypt(in, text);
            (void)TarvenBackup::parseDocument(document);
            writeOut(output, document);
        }
    } catch (const BackupFormatError& e) {
        if (encrypting)
            throw Failure{exitFailure,
                          input->toStdString() + " does not hold a backup document (a JSON object)"};
        throw Failure{exitFailure, e.what()};
    } catch (const FileDialogError& e) {
        throw Failure{exitFailure, e.what()};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        if (!failure.text.empty())
            std::fprintf(stderr, "tarven-backup: %s\n", failure.text.c_str());
        if (failure.status == exitUsage)
            std::fputs(usageText, stderr);
        return failure.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarven-backup: %s\n", e.what());
        return exitFailure;
    }
}
