/*
 * Builds the inputs and reads back the outputs of the report tests. workLog and dayLog make
 * work-log JSON records, and fullProfile gives a profile with every field filled. The runOnPdf
 * family writes a document into a temporary folder, runs a poppler tool on it and returns the
 * tool's standard output. pdfPages reads the page count from pdfinfo's output, pdfContents finds
 * the raw streams in the bytes and inflates them, and squeezedLines evens out the spacing of
 * pdftotext output so tests can compare whole lines. Every PDF helper gives an empty result (-1
 * for pdfPages) when a tool is missing or fails, so the calling test fails on its own checks.
 */
#pragma once

#include "reports/reportdata.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <string>

// Work logs, profiles and poppler's command-line tools for the report tests.
namespace reportfixture {

using Json = WorkLog::Json;

// A list of texts from literals (the build forbids the implicit conversion).
inline QStringList list(std::initializer_list<const char*> texts) {
    // Each literal is read as UTF-8, so texts such as "€" keep their character.
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

// The times are stored as given, so unreadable texts such as "soon" reach the report code
// unchanged; rate, tax and flat rate default to 20, 21 and 0.
inline Json workLog(const std::string& project, const std::string& start, const std::string& end,
                    int breakMinutes, bool paidBreak, double rate = 20.0, double tax = 21.0,
                    double flatRate = 0.0) {
    Json log = Json::object();
    // The id joins project and start, so two logs with the same project and start get the same id.
    log["id"] = project + "-" + start;
    log["project_name"] = project;
    log["start_time"] = start;
    log["end_time"] = end;
    log["hourly_rate"] = rate;
    log["daily_flat_rate"] = flatRate;
    log["break_minutes"] = breakMinutes;
    // A paid break counts toward the hours: dayLog(true) gives 8.00 hours in a report row,
    // dayLog(false) 7.50.
    log["include_break"] = paidBreak;
    log["saved_tax"] = tax;
    return log;
}

// 09:00 to 17:00 with a 30-minute break, rate 20, tax 21.
inline Json dayLog(bool paidBreak, const std::string& day = "2026-12-14",
                   const std::string& project = "Alpha") {
    // The times carry milliseconds and no zone.
    return workLog(project, day + "T09:00:00.000", day + "T17:00:00.000", 30, paidBreak);
}

inline Json fullProfile() {
    // The address is a JSON object here; the address tests also cover text and other forms.
    return Json::parse(R"({"id": 7, "first_name": "Ada", "second_lastname": "Maria", "lastname": "Lopez",
        "address": {"street": "Calle Mayor 5", "postal": "28013", "city": "Madrid", "country": "Spain"},
        "phone": "+34 600 000 000", "email": "ada@example.com", "company": "Lopez Consulting",
        "website": "lopez.example", "social_sec": "12/345678/90", "currency": "€", "is_24h": true})");
}

// The path of a poppler tool; fails the test when it is not installed.
inline QString popplerTool(const char* name) {
    // findExecutable searches PATH. A missing tool only warns here, and the empty path makes
    // runOnPdf return an empty text.
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qWarning("%s not found: install poppler-utils (scripts/install-deps.sh)", name);
    return path;
}

// Runs a poppler tool on the document and gives its standard output ("" when it failed).
inline QString runOnPdf(const char* tool, const QByteArray& pdf, QStringList arguments) {
    const QString program = popplerTool(tool);
    if (program.isEmpty())
        return {};
    // The temporary folder and the file in it are removed when dir goes out of scope at the end of
    // the call; a short write returns an empty text.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size())
        return {};
    // Closing flushes the bytes before the tool reads the file.
    out.close();
    // The file name goes after the options; for pdftotext a further "-" sends the text to standard
    // output instead of a file.
    arguments << file;
    if (QString::fromLatin1(tool) == QStringLiteral("pdftotext"))
        arguments << QStringLiteral("-");
    QProcess process;
    process.start(program, arguments);
    // A timeout after 60 s, a crash and a non-zero exit code all give an empty text, with standard
    // error in the warning.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", tool, process.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString pdfText(const QByteArray& pdf) {
    // -layout keeps the column positions, so the cells of one table row stay on one line.
    return runOnPdf("pdftotext", pdf, {QStringLiteral("-layout")});
}
inline QString pdfInfo(const QByteArray& pdf) {
    return runOnPdf("pdfinfo", pdf, {});
}
inline QString pdfFonts(const QByteArray& pdf) {
    return runOnPdf("pdffonts", pdf, {});
}
// The text of one page (1-based).
inline QString pdfPageText(const QByteArray& pdf, int page) {
    // -f and -l set the first and last page to the same number, so only that page is converted.
    return runOnPdf("pdftotext", pdf,
                    {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                     QStringLiteral("-l"), QString::number(page)});
}
inline int pdfPages(const QByteArray& pdf) {
    // pdfinfo prints a line such as "Pages:          3"; mid(6) drops the six characters of
    // "Pages:" and toInt reads 3 (0 if the rest is not a number).
    const QString info = pdfInfo(pdf);
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The page content streams of the document, inflated (libharu writes them with FlateDecode).
inline QList<QByteArray> pdfContents(const QByteArray& pdf) {
    // Scans for the earliest stream keyword followed by CRLF (8 bytes skipped) or LF (7 bytes
    // skipped), so both line endings are found in the order they occur.
    QList<QByteArray> contents;
    qsizetype at = 0;
    for (;;) {
        qsizetype start = pdf.indexOf("stream\r\n", at);
        qsizetype skip = 8;
        const qsizetype lf = pdf.indexOf("stream\n", at);
        if (lf >= 0 && (start < 0 || lf < start)) {
            start = lf;
            skip = 7;
        }
        if (start < 0)
            break;
        // The word "endstream" also ends in "stream" and a line break, so a match preceded by
        // "end" is skipped past.
        if (start >= 3 && pdf.mid(start - 3, 3) == "end") { // "endstream": not a start
            at = start + skip;
            continue;
        }
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        // The bytes between the keyword's line break and "endstream" form the compressed stream.
        QByteArray zipped = pdf.mid(start + skip, end - start - skip);
        // qUncompress expects a 4-byte big-endian length before the zlib data; the value is an
        // estimate of 20 times the compressed size plus 1024, e.g. 500 bytes give 11024.
        const quint32 hint = static_cast<quint32>(zipped.size() * 20 + 1024);
        const char header[4] = {char(hint >> 24), char(hint >> 16), char(hint >> 8), char(hint)};
        const QByteArray inflated = qUncompress(QByteArray(header, 4) + zipped);
        // A stream that does not inflate makes qUncompress return an empty array, and it is left
        // out of the list.
        if (!inflated.isEmpty())
            contents << inflated;
        // Nine bytes skip the word "endstream" before the next search.
        at = end + 9;
    }
    return contents;
}

// The lines of the text, each with runs of blanks squeezed to one blank.
inline QStringList squeezedLines(const QString& text) {
    // simplified trims both ends and turns each run of blanks into one, e.g. "2026-12-14    Alpha
    // 8.00" becomes "2026-12-14 Alpha 8.00"; blank lines stay as empty entries.
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        lines << line.simplified();
    return lines;
}

} // namespace reportfixture
