// The rules that prepare the report's values: address parts, company title, file name, currency
// prefix, the text encoding of the standard fonts, and the cells of one row.
#include "reportfixtures.h"
#include "reports/reportdata.h"

#include <QtTest>

using reportfixture::Json;
using reportfixture::list;

// Registering the type lets Report::Address serve as a QTest data column.
Q_DECLARE_METATYPE(Report::Address)

class TestReportData : public QObject {
    Q_OBJECT

private slots:
    void address_data() {
        QTest::addColumn<QString>("addressJson"); // "" = no address key
        QTest::addColumn<Report::Address>("expected");
        using A = Report::Address;
        QTest::newRow("missing") << QString() << A{};
        // JSON null is a separate case from a missing key, yet both give an empty address.
        QTest::newRow("null") << QStringLiteral("null") << A{};
        QTest::newRow("object")
            << QStringLiteral(
                   "{\"street\":\"Main 1\",\"postal\":\"1000\",\"city\":\"Town\",\"country\":\"Land\"}")
            << A{QStringLiteral("Main 1"), QStringLiteral("1000"), QStringLiteral("Town"),
                 QStringLiteral("Land")};
        // A null part and an absent part both come out empty.
        QTest::newRow("object with gaps") << QStringLiteral("{\"street\":\"Main 1\",\"city\":null}")
                                          << A{QStringLiteral("Main 1"), {}, {}, {}};
        // A number part becomes its text, so postal 1000 reads "1000".
        QTest::newRow("object with a number") << QStringLiteral("{\"street\":\"Main 1\",\"postal\":1000}")
                                              << A{QStringLiteral("Main 1"), QStringLiteral("1000"), {}, {}};
        // The C++ escapes produce a JSON string whose content is an object text; that text is
        // parsed into street and city.
        QTest::newRow("JSON text") << QStringLiteral(
                                          "\"{\\\"street\\\":\\\"Main 1\\\",\\\"city\\\":\\\"Town\\\"}\"")
                                   << A{QStringLiteral("Main 1"), {}, QStringLiteral("Town"), {}};
        // A text that is not valid JSON is kept whole as the street.
        QTest::newRow("broken JSON text")
            << QStringLiteral("\"{street: Main 1\"") << A{QStringLiteral("{street: Main 1"), {}, {}, {}};
        // Inside a text, a number part keeps the whole text as the street, unlike the object row
        // above where 1000 became "1000".
        QTest::newRow("JSON text with a number part")
            << QStringLiteral("\"{\\\"street\\\":\\\"Main 1\\\",\\\"postal\\\":1000}\"")
            << A{QStringLiteral("{\"street\":\"Main 1\",\"postal\":1000}"), {}, {}, {}};
        // Text after the closing brace also keeps the whole text as the street.
        QTest::newRow("JSON text with trailing text")
            << QStringLiteral("\"{\\\"a\\\":1}x\"") << A{QStringLiteral("{\"a\":1}x"), {}, {}, {}};
        QTest::newRow("plain text") << QStringLiteral("\"Calle Mayor 5, Madrid\"")
                                    << A{QStringLiteral("Calle Mayor 5, Madrid"), {}, {}, {}};
        // A leading blank keeps the text from being parsed, and the blank stays in the street.
        QTest::newRow("text with a leading blank") << QStringLiteral("\" {\\\"street\\\":\\\"x\\\"}\"")
                                                   << A{QStringLiteral(" {\"street\":\"x\"}"), {}, {}, {}};
        // Any other JSON value is turned into text as the street.
        QTest::newRow("number") << QStringLiteral("42") << A{QStringLiteral("42"), {}, {}, {}};
    }
    void address() {
        QFETCH(QString, addressJson);
        QFETCH(Report::Address, expected);
        // An empty column passes nullptr and compares the whole address; otherwise the four parts
        // are compared one by one, so a failure names the part that differs.
        if (addressJson.isEmpty()) {
            QCOMPARE(Report::readAddress(nullptr), expected);
            return;
        }
        const Json value = Json::parse(addressJson.toStdString());
        const Report::Address got = Report::readAddress(&value);
        QCOMPARE(got.street, expected.street);
        QCOMPARE(got.postal, expected.postal);
        QCOMPARE(got.city, expected.city);
        QCOMPARE(got.country, expected.country);
    }

    void companyTitle_data() {
        QTest::addColumn<QString>("profileJson"); // "" = no profile
        QTest::addColumn<QString>("expected");
        // Only a missing profile gives the default title; an empty profile gives an empty one, as
        // the last row shows.
        QTest::newRow("no profile") << QString() << QStringLiteral("Tarven Ziridi");
        // A non-blank company is used exactly, surrounding blanks included, and the names are
        // ignored.
        QTest::newRow("company") << QStringLiteral("{\"company\":\"  Acme  \",\"first_name\":\"Ada\"}")
                                 << QStringLiteral("  Acme  ");
        // A company of only blanks counts as none: first name, the missing second last name and
        // last name are joined with one blank each, so the gap leaves two blanks.
        QTest::newRow("blank company")
            << QStringLiteral("{\"company\":\"  \",\"first_name\":\"Ada\",\"lastname\":\"Lopez\"}")
            << QStringLiteral("Ada  Lopez");
        // The name order is first name, second last name, last name, whatever the key order in the
        // JSON.
        QTest::newRow("no company, three names")
            << QStringLiteral("{\"first_name\":\"Ada\",\"second_lastname\":\"Maria\",\"lastname\":\"Lopez\"}")
            << QStringLiteral("Ada Maria Lopez");
        // With only the last name set, the blanks of the missing leading parts are dropped, while
        // the inner gap in the blank-company row stays.
        QTest::newRow("null company")
            << QStringLiteral("{\"company\":null,\"lastname\":\"Lopez\"}") << QStringLiteral("Lopez");
        QTest::newRow("empty profile") << QStringLiteral("{}") << QString();
    }
    void companyTitle() {
        QFETCH(QString, profileJson);
        QFETCH(QString, expected);
        // An empty optional stands for no profile at all.
        std::optional<Json> profile;
        if (!profileJson.isEmpty())
            profile = Json::parse(profileJson.toStdString());
        QCOMPARE(Report::companyTitle(profile), expected);
    }

    void fileName_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // The seconds are dropped, not rounded: 10:15:59 gives "1015".
        const QDateTime at1015(QDate(2026, 12, 14), QTime(10, 15, 59));
        // The name is company_title_yyyyMMdd_HHmm.pdf, with each blank turned into an underscore.
        QTest::newRow("defaults") << QStringLiteral("Tarven Ziridi") << QStringLiteral("Work Report")
                                  << at1015 << QStringLiteral("Tarven_Ziridi_Work_Report_20261214_1015.pdf");
        QTest::newRow("project") << QStringLiteral("Acme") << QStringLiteral("Big Client Site") << at1015
                                 << QStringLiteral("Acme_Big_Client_Site_20261214_1015.pdf");
        // Each blank becomes its own underscore, so two blanks give "__".
        QTest::newRow("two blanks of missing name")
            << QStringLiteral("Ada  Lopez") << QStringLiteral("Work Report")
            << QDateTime(QDate(2027, 1, 2), QTime(7, 5))
            << QStringLiteral("Ada__Lopez_Work_Report_20270102_0705.pdf");
        // fileName replaces only blanks; accents, "&", "." and "/" stay, and safeFileName is the
        // step that handles the slash.
        QTest::newRow("other characters stay")
            << QStringLiteral("Café & Co.") << QStringLiteral("A/B") << at1015
            << QStringLiteral("Café_&_Co._A/B_20261214_1015.pdf");
        // Hours use the 24-hour clock: 23:59 gives "2359".
        QTest::newRow("evening, 24-hour")
            << QStringLiteral("X") << QStringLiteral("Y") << QDateTime(QDate(2026, 3, 9), QTime(23, 59))
            << QStringLiteral("X_Y_20260309_2359.pdf");
    }
    void fileName() {
        QFETCH(QString, company);
        QFETCH(QString, title);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(Report::fileName(company, title, now), expected);
    }

    void safeFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Acme_Work_Report_20261214_1015.pdf")
                               << QStringLiteral("Acme_Work_Report_20261214_1015.pdf");
        // Each slash and backslash becomes an underscore, so "../../etc/x.pdf" turns into
        // ".._.._etc_x.pdf".
        QTest::newRow("slash") << QStringLiteral("../../etc/x.pdf") << QStringLiteral(".._.._etc_x.pdf");
        QTest::newRow("backslash") << QStringLiteral("a\\b.pdf") << QStringLiteral("a_b.pdf");
        // A name of only dots gets a leading underscore.
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("_..");
    }
    void safeFileName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Report::safeFileName(name), expected);
    }

    void currencyPrefix_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");
        // In these rows only the euro sign is spelled out; every other symbol, one or several
        // characters, is kept and followed by one blank.
        QTest::newRow("euro") << QStringLiteral("€") << QStringLiteral("EUR ");
        QTest::newRow("dollar") << QStringLiteral("$") << QStringLiteral("$ ");
        QTest::newRow("pound") << QStringLiteral("£") << QStringLiteral("£ ");
        QTest::newRow("franc") << QStringLiteral("CHF") << QStringLiteral("CHF ");
        QTest::newRow("real") << QStringLiteral("R$") << QStringLiteral("R$ ");
    }
    void currencyPrefix() {
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        QCOMPARE(Report::currencyPrefix(symbol), expected);
    }

    void winAnsi_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("replaced");
        // ASCII passes through unchanged, with nothing counted as replaced.
        QTest::newRow("ascii") << QStringLiteral("Work Report 7.50") << QByteArray("Work Report 7.50") << 0;
        // Latin-1 letters become their single Latin-1 bytes.
        QTest::newRow("latin-1") << QStringLiteral("Café Müller ñ") << QByteArray("Caf\xe9 M\xfcller \xf1")
                                 << 0;
        // Characters beyond Latin-1 that Windows-1252 has, such as the euro sign and curly quotes,
        // get that code page's single bytes.
        QTest::newRow("cp1252 extras")
            << QStringLiteral("€ – “x” Œ ™") << QByteArray("\x80 \x96 \x93x\x94 \x8c \x99") << 0;
        // The letter and combining accent are first composed into one character, so they give one
        // byte.
        QTest::newRow("decomposed accent") << QStringLiteral("Cafe\u0301") << QByteArray("Caf\xe9") << 0;
        // Each character with no single-byte code becomes "?" and is counted: Ł, ź and the two CJK
        // characters make 4, while ó still maps.
        QTest::newRow("outside") << QStringLiteral("Łódź 東京")
                                 << QByteArray("?\xf3"
                                               "d? ??")
                                 << 4;
        // The emoji is two UTF-16 units in QString but is replaced and counted once.
        QTest::newRow("emoji is one character") << QStringLiteral("A\U0001F600B") << QByteArray("A?B") << 1;
        // Line breaks and tabs become blanks and are not counted as replaced.
        QTest::newRow("line breaks") << QStringLiteral("a\nb\tc") << QByteArray("a b c") << 0;
        // Other control characters become "?" and are counted.
        QTest::newRow("control") << QStringLiteral("a\u0007b") << QByteArray("a?b") << 1;
    }
    void winAnsi() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QFETCH(int, replaced);
        int count = 0;
        // The replaced count is returned through the pointer.
        const std::string got = Report::toWinAnsi(text, &count);
        QCOMPARE(QByteArray::fromStdString(got), expected);
        QCOMPARE(count, replaced);
    }

    void row_data() {
        QTest::addColumn<QString>("logJson");
        QTest::addColumn<double>("rateOverride"); // < 0: none
        QTest::addColumn<double>("taxOverride");  // < 0: none
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("cells");
        using reportfixture::dayLog;
        using reportfixture::workLog;
        auto json = [](const Json& log) { return QString::fromStdString(log.dump()); };
        // Cells are date, project, hours, tax, gross, net: 8 h × 20 = 160.00 gross, 21 % tax =
        // 33.60, net 126.40; with the unpaid break 7.5 h give 150.00, 31.50 and 118.50.
        QTest::newRow("paid break") << json(dayLog(true)) << -1.0 << -1.0 << QStringLiteral("EUR ")
                                    << list({"2026-12-14", "Alpha", "8.00", "EUR 33.60", "EUR 160.00",
                                             "EUR 126.40"});
        QTest::newRow("unpaid break")
            << json(dayLog(false)) << -1.0 << -1.0 << QStringLiteral("EUR ")
            << list({"2026-12-14", "Alpha", "7.50", "EUR 31.50", "EUR 150.00", "EUR 118.50"});
        // Two hours at rate 20 would be 40, but the flat rate of 200 becomes the gross, taxed at
        // 21 % = 42.00.
        const Json flat =
            workLog("Site", "2026-12-15T08:00:00", "2026-12-15T10:00:00", 0, false, 20, 21, 200);
        QTest::newRow("flat rate") << json(flat) << -1.0 << -1.0 << QStringLiteral("EUR ")
                                   << list({"2026-12-15", "Site", "2.00", "EUR 42.00", "EUR 200.00",
                                            "EUR 158.00"});
        // A rate override of 50 leaves the flat-rate gross at 200.
        QTest::newRow("flat rate ignores rate override")
            << json(flat) << 50.0 << -1.0 << QStringLiteral("EUR ")
            << list({"2026-12-15", "Site", "2.00", "EUR 42.00", "EUR 200.00", "EUR 158.00"});
        // A rate of 10 gives 8 h × 10 = 80.00 gross, 16.80 tax and 63.20 net; the prefix is
        // printed as given.
        QTest::newRow("rate override")
            << json(dayLog(true)) << 10.0 << -1.0 << QStringLiteral("$ ")
            << list({"2026-12-14", "Alpha", "8.00", "$ 16.80", "$ 80.00", "$ 63.20"});
        // An override of 0 is a real override, separate from none: it zeroes the tax despite the
        // log's 21.
        QTest::newRow("tax override 0")
            << json(dayLog(true)) << -1.0 << 0.0 << QStringLiteral("EUR ")
            << list({"2026-12-14", "Alpha", "8.00", "EUR 0.00", "EUR 160.00", "EUR 160.00"});
        // Time counts in whole minutes: 59:59 gives 59 minutes, 59/60 = 0.983 h shown as "0.98",
        // and 60 × 59/60 = 59.00 gross.
        QTest::newRow("59 minutes 59 seconds")
            << json(workLog("A", "2026-12-14T09:00:00", "2026-12-14T09:59:59", 0, false, 60, 0)) << -1.0
            << -1.0 << QStringLiteral("EUR ")
            << list({"2026-12-14", "A", "0.98", "EUR 0.00", "EUR 59.00", "EUR 59.00"});
        // The date cell keeps the date as written in the start, not converted to local time, and
        // the hour across midnight counts as 1.00.
        QTest::newRow("UTC start keeps its written date")
            << json(workLog("A", "2026-12-14T23:30:00Z", "2026-12-15T00:30:00Z", 0, false, 10, 0)) << -1.0
            << -1.0 << QStringLiteral("EUR ")
            << list({"2026-12-14", "A", "1.00", "EUR 0.00", "EUR 10.00", "EUR 10.00"});
        // An unreadable start is shown as its raw text in the date cell, with zero hours and
        // money.
        Json broken = workLog("B", "soon", "later", 0, false);
        QTest::newRow("unreadable times") << json(broken) << -1.0 << -1.0 << QStringLiteral("EUR ")
                                          << list({"soon", "B", "0.00", "EUR 0.00", "EUR 0.00", "EUR 0.00"});
        // A record with no fields gives empty texts and zero amounts.
        QTest::newRow("empty record") << QStringLiteral("{}") << -1.0 << -1.0 << QStringLiteral("EUR ")
                                      << list({"", "", "0.00", "EUR 0.00", "EUR 0.00", "EUR 0.00"});
        // A negative rate is not clamped: gross and net are -12.50, and the log's tax of 0 gives
        // 0.00.
        QTest::newRow("negative rate")
            << json(workLog("N", "2026-12-14T09:00:00", "2026-12-14T10:00:00", 0, false, -12.5, 0)) << -1.0
            << -1.0 << QStringLiteral("EUR ")
            << list({"2026-12-14", "N", "1.00", "EUR 0.00", "EUR -12.50", "EUR -12.50"});
    }
    void row() {
        QFETCH(QString, logJson);
        QFETCH(double, rateOverride);
        QFETCH(double, taxOverride);
        QFETCH(QString, prefix);
        QFETCH(QStringList, cells);
        const Json log = Json::parse(logJson.toStdString());
        // A negative column value means no override; a value of 0 or more is passed as one.
        const auto rate = rateOverride < 0 ? std::nullopt : std::optional(rateOverride);
        const auto tax = taxOverride < 0 ? std::nullopt : std::optional(taxOverride);
        const Report::Row got = Report::row(log, rate, tax, prefix);
        // The extra parentheses keep the commas of the braced list from splitting the QCOMPARE
        // macro's arguments.
        QCOMPARE((QStringList{got.date, got.project, got.hours, got.tax, got.gross, got.net}), cells);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestReportData)
#include "tst_reportdata.moc"
