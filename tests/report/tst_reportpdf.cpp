// The PDF work report as poppler's tools read it: fonts, page size, the personal block and heading,
// the table rows with their wrapping and page breaks, and the totals.
#include "reportfixtures.h"
#include "reports/reportwriter.h"

#include <QRegularExpression>
#include <QtTest>

using namespace reportfixture;

namespace {

// The header row as one line of extracted text, with "Tax Paid" as a single cell; emptyList and
// tableOverSeveralPages find the table by this exact string and count it per page.
const QString header = QStringLiteral("Date Project Hours Tax Paid Gross Net");

// The creation time is fixed, so nothing in the input depends on the clock; the logs are moved in
// and every other field keeps ReportInput's defaults.
ReportInput input(std::vector<Json> logs = {}) {
    ReportInput in;
    in.logs = std::move(logs);
    in.created = QDateTime(QDate(2026, 12, 14), QTime(10, 15));
    return in;
}

// Counts only exact matches, not lines that contain the text; tableOverSeveralPages uses it to
// require exactly one header row per page.
int countLines(const QStringList& lines, const QString& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

class TestReportPdf : public QObject {
    Q_OBJECT

private slots:
    void fontsAndPaper() {
        ReportInput in = input({dayLog(true)});
        in.profile = fullProfile();
        const QByteArray pdf = writeReportPdf(in);
        QVERIFY(pdf.startsWith("%PDF-"));

        const QStringList fonts = pdfFonts(pdf).split(u'\n', Qt::SkipEmptyParts);
        QStringList names;
        for (const QString& line : fonts.mid(2)) { // two heading lines
            // simplified() collapses pdffonts' padded columns, so the type "Type 1" becomes two
            // words; that puts the encoding at index 3 and the embedded flag at index 4, and at
            // least seven words must be present for those indexes to mean what the checks assume.
            const QStringList columns = line.simplified().split(u' ');
            QVERIFY2(columns.size() >= 7, qPrintable(line));
            names << columns.at(0);
            QCOMPARE(columns.at(1), QStringLiteral("Type")); // "Type 1"
            QCOMPARE(columns.at(3), QStringLiteral("WinAnsi"));
            QCOMPARE(columns.at(4), QStringLiteral("no")); // not embedded
        }
        // pdffonts lists fonts in no asserted order, so the names are sorted first; the comparison
        // then requires exactly these two fonts, one regular and one bold.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold")}));

        const QString info = pdfInfo(pdf);
        // A4 is 210 x 297 mm, and at 72/25.4 points per mm that gives 595.2756 x 841.8898 points;
        // the regex accepts any third decimal on the width.
        QVERIFY2(info.contains(
                     QRegularExpression(QStringLiteral("Page size:\\s+595.27\\d x 841.89 pts \\(A4\\)"))),
                 qPrintable(info));
        // A single day log must fit on one page.
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        // With fullProfile the title is taken from the company name, not the default owner.
        QVERIFY(info.contains(QStringLiteral("Lopez Consulting - Work Report")));

        // The same input gives the same bytes.
        QCOMPARE(writeReportPdf(in), pdf);
    }

    // The page as drawn, in points: sizes, colours, rules, column widths and the header row.
    void layoutInPoints() {
        ReportInput in = input({dayLog(true)});
        in.profile = fullProfile();
        in.totalTax = 1;
        in.net = 2;
        const QList<QByteArray> contents = pdfContents(writeReportPdf(in));
        QCOMPARE(contents.size(), 1);
        const QByteArray page = contents.constFirst();
        // has() logs the missing fragment before returning, so a failing QVERIFY names the
        // operator sequence that was not found.
        auto has = [&page](const char* part) {
            if (!page.contains(part))
                qWarning("missing: %s", part);
            return page.contains(part);
        };
        // Personal block: name bold 14, company bold 16 in #607D8B, a 2-point rule in #37474F.
        QVERIFY(has("/F1 14 Tf\n0 0 0 rg\n56.6929 "));
        // Each colour channel is its hex byte divided by 255: #607D8B gives 96/255 = 0.37647,
        // 125/255 = 0.4902 and 139/255 = 0.5451.
        QVERIFY(has("/F1 16 Tf\n0.37647 0.4902 0.5451 rg"));
        QVERIFY(has("2 w\n0.21569 0.27843 0.3098 RG\n56.6929 "));
        // 538.5827 is 595.2756 - 56.6929, so the rule ends at the right margin.
        QVERIFY(has(" m\n538.5827 "));
        // Heading bold 22 with a 1-point black rule.
        QVERIFY(has("/F1 22 Tf\n0 0 0 rg\n56.6929 "));
        QVERIFY(has("(Lopez Consulting - Work Report) Tj"));
        QVERIFY(has("1 w\n0 0 0 RG\n56.6929 "));
        // Header row: #E0E0E0 over the full content width, 10-point bold texts.
        QVERIFY(has("0.87843 0.87843 0.87843 rg\n56.6929 "));
        // The width 481.8898 is 595.2756 - 2 x 56.6929, the full content width; the bar is 22
        // points tall and "f" fills it.
        QVERIFY(has(" 481.8898 22 re\nf"));
        QVERIFY(has("/F1 10 Tf\n0 0 0 rg\n"));
        QVERIFY(has("(Tax Paid) Tj"));
        // A data row: 9-point text 5 points into each column of 75, 116.89, 50, 80, 80 and 80 points.
        QVERIFY(has("/F2 9 Tf\n0 0 0 rg\n61.6929 "));
        // Each Td offset is the width of the column just passed, and together they add up to 75 +
        // 116.8898 + 50 + 80 + 80 + 80 = 481.8898, the full width. The 61.6929 start is the margin
        // plus 5 points of padding. Tax 33.60 is 21% of the 160.00 gross, and the net 126.40 is
        // the difference.
        QVERIFY(has("(2026-12-14) Tj\n75 0 Td\n(Alpha) Tj\n116.8898 0 Td\n(8.00) Tj\n50 0 Td\n"
                    "(EUR 33.60) Tj\n80 0 Td\n(EUR 160.00) Tj\n80 0 Td\n(EUR 126.40) Tj"));
        // Totals: tax in #F44336, net in #4CAF50, both bold 12.
        QVERIFY(has("/F1 12 Tf\n0.95686 0.26275 0.21176 rg"));
        QVERIFY(has("/F1 12 Tf\n0.29804 0.68627 0.31373 rg"));
    }

    void emptyList() {
        // With no logs and no profile, the heading falls back to the default owner's name.
        const QStringList lines = squeezedLines(pdfText(writeReportPdf(input())));
        QVERIFY(lines.contains(QStringLiteral("Tarven Ziridi - Work Report")));
        const int headerAt = lines.indexOf(header);
        QVERIFY2(headerAt >= 0, qPrintable(lines.join(u'\n')));
        // Nothing between the header row and the totals.
        int next = headerAt + 1;
        // Extraction can leave blank lines between blocks, so these are skipped before the first
        // totals line is read.
        while (next < lines.size() && lines.at(next).isEmpty())
            ++next;
        QCOMPARE(lines.value(next), QStringLiteral("TOTAL WORKED: 0.00 hrs"));
        QCOMPARE(lines.value(next + 1), QStringLiteral("TOTAL TAX PAID: EUR 0.00"));
        QCOMPARE(lines.value(next + 2), QStringLiteral("GROSS TOTAL: EUR 0.00"));
        QCOMPARE(lines.value(next + 3), QStringLiteral("NET TAKE HOME: EUR 0.00"));
        // Without a profile no contact labels are drawn at all.
        QVERIFY(!lines.contains(QStringLiteral("Tel:")));
    }

    void rowsAndTotals_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("taxOverride"); // < 0: none
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("totals");
        // The three rows add up to the totals set in rowsAndTotals: 8 + 7.5 + 1 = 16.50 hours, tax
        // 33.60 + 31.50 + 42.00 = 107.10, gross 160 + 150 + 200 = 510 and net 510 - 107.10 =
        // 402.90. The euro sign is printed as "EUR".
        QTest::newRow("paid and unpaid break")
            << QStringLiteral("€") << -1.0
            << list({"2026-12-14 Alpha 8.00 EUR 33.60 EUR 160.00 EUR 126.40",
                     "2026-12-15 Alpha 7.50 EUR 31.50 EUR 150.00 EUR 118.50",
                     "2026-12-16 Site 1.00 EUR 42.00 EUR 200.00 EUR 158.00"})
            << list({"TOTAL WORKED: 16.50 hrs", "TOTAL TAX PAID: EUR 107.10", "GROSS TOTAL: EUR 510.00",
                     "NET TAKE HOME: EUR 402.90"});
        // A tax override of 0 zeroes every row's tax, so each row's net equals its gross.
        QTest::newRow("tax override 0") << QStringLiteral("€") << 0.0
                                        << list({"2026-12-14 Alpha 8.00 EUR 0.00 EUR 160.00 EUR 160.00",
                                                 "2026-12-15 Alpha 7.50 EUR 0.00 EUR 150.00 EUR 150.00",
                                                 "2026-12-16 Site 1.00 EUR 0.00 EUR 200.00 EUR 200.00"})
                                        << list({"TOTAL WORKED: 16.50 hrs", "TOTAL TAX PAID: EUR 0.00",
                                                 "GROSS TOTAL: EUR 510.00", "NET TAKE HOME: EUR 510.00"});
        // "$" and "CHF" are printed as given, followed by a blank; only a few lines are checked
        // here.
        QTest::newRow("dollar") << QStringLiteral("$") << -1.0
                                << list({"2026-12-14 Alpha 8.00 $ 33.60 $ 160.00 $ 126.40"})
                                << list({"TOTAL TAX PAID: $ 107.10", "GROSS TOTAL: $ 510.00",
                                         "NET TAKE HOME: $ 402.90"});
        QTest::newRow("franc") << QStringLiteral("CHF") << -1.0
                               << list({"2026-12-14 Alpha 8.00 CHF 33.60 CHF 160.00 CHF 126.40"})
                               << list({"GROSS TOTAL: CHF 510.00"});
    }
    void rowsAndTotals() {
        QFETCH(QString, currency);
        QFETCH(double, taxOverride);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, totals);
        ReportInput in =
            input({dayLog(true, "2026-12-14"), dayLog(false, "2026-12-15"),
                   workLog("Site", "2026-12-16T08:00:00", "2026-12-16T09:00:00", 0, false, 20, 21, 200)});
        in.currencySymbol = currency;
        // A negative value in the table means no override is set, so the rows keep their saved
        // tax.
        if (taxOverride >= 0)
            in.taxOverride = taxOverride;
        in.totalHours = 16.5;
        in.gross = 510;
        // The totals are set by hand to match the rows, because the writer prints the totals it is
        // given and never sums the rows (see totalsAreTheInputs).
        in.totalTax = taxOverride >= 0 ? 0 : 107.1;
        in.net = in.gross - in.totalTax;
        const QStringList lines = squeezedLines(pdfText(writeReportPdf(in)));
        for (const QString& row : rows)
            QVERIFY2(lines.contains(row), qPrintable(row + u'\n' + lines.join(u'\n')));
        for (const QString& total : totals)
            QVERIFY2(lines.contains(total), qPrintable(total + u'\n' + lines.join(u'\n')));
    }

    // The totals are what the tab passed in, not a sum of the rows.
    void totalsAreTheInputs() {
        ReportInput in = input({dayLog(true)});
        in.totalHours = 1.005;
        in.totalTax = 2;
        in.gross = 1234567.891;
        in.net = -3.5;
        const QStringList lines = squeezedLines(pdfText(writeReportPdf(in)));
        // 1.005 has no exact binary form, so either rounding to two decimals is accepted.
        QVERIFY(lines.contains(QStringLiteral("TOTAL WORKED: 1.00 hrs")) ||
                lines.contains(QStringLiteral("TOTAL WORKED: 1.01 hrs")));
        QVERIFY(lines.contains(QStringLiteral("TOTAL TAX PAID: EUR 2.00")));
        // The gross is rounded to two decimals with no thousands separators, and the negative net
        // keeps its minus sign.
        QVERIFY(lines.contains(QStringLiteral("GROSS TOTAL: EUR 1234567.89")));
        QVERIFY(lines.contains(QStringLiteral("NET TAKE HOME: EUR -3.50")));
    }

    void personalBlock_data() {
        QTest::addColumn<QString>("profileJson"); // "" = signed out
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Names are upper-cased and joined as first, second last and last name. With a company
        // present the heading uses it, so the default title must not appear.
        QTest::newRow("full profile")
            << QString::fromStdString(fullProfile().dump())
            << list({"ADA MARIA LOPEZ", "LOPEZ CONSULTING", "Calle Mayor 5", "28013 Madrid", "Spain",
                     "Tel: +34 600 000 000", "Email: ada@example.com", "lopez.example",
                     "Social ID: 12/345678/90", "Lopez Consulting - Work Report"})
            << list({"Tarven Ziridi - Work Report"});
        // Without a "company" key, the right column with the website and Social ID is left out.
        // The title uses the joined names in their own case. Tel: and Email: are drawn even with
        // no values, and the empty postal, city and country produce no line of their own.
        QTest::newRow("no company")
            << QStringLiteral(
                   "{\"first_name\":\"Ada\",\"second_lastname\":\"Maria\",\"lastname\":\"Lopez\","
                   "\"address\":{\"street\":\"Main "
                   "1\",\"postal\":\"\",\"city\":\"\",\"country\":\"\"},\"website\":\"w.example\"}")
            << list({"ADA MARIA LOPEZ", "Main 1", "Tel:", "Email:", "Ada Maria Lopez - Work Report"})
            << list({"Social ID:", "w.example"});
        // A string address is printed as one line and not split at the comma.
        QTest::newRow("plain-text address")
            << QStringLiteral("{\"first_name\":\"Ada\",\"lastname\":\"Lopez\",\"address\":\"Calle Mayor 5, "
                              "28013 Madrid\"}")
            << list({"Calle Mayor 5, 28013 Madrid", "Tel:"}) << list({"28013 Madrid", "Social ID:"});
        // An address given as a JSON string is parsed into its parts, with postal code and city
        // joined by a blank; no raw JSON may appear.
        QTest::newRow("address as JSON text")
            << QStringLiteral("{\"lastname\":\"Lopez\",\"address\":\"{\\\"street\\\":\\\"Main "
                              "1\\\",\\\"postal\\\":\\\"1000\\\",\\\"city\\\":\\\"Town\\\",\\\"country\\\":"
                              "\\\"Land\\\"}\"}")
            << list({"LOPEZ", "Main 1", "1000 Town", "Land"}) << list({"{"});
        // Signed out, the default title is used and none of the contact labels appear.
        QTest::newRow("signed out") << QString() << list({"Tarven Ziridi - Work Report"})
                                    << list({"Tel:", "Email:", "Social ID:"});
    }
    void personalBlock() {
        QFETCH(QString, profileJson);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        ReportInput in = input({dayLog(true)});
        // An empty string leaves the profile unset, which is the signed-out case.
        if (!profileJson.isEmpty())
            in.profile = Json::parse(profileJson.toStdString());
        const QString text = pdfText(writeReportPdf(in));
        const QStringList lines = squeezedLines(text);
        // Present: within a line (the two columns share lines of the text); absent: no line starts so.
        for (const QString& part : present)
            QVERIFY2(
                std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); }),
                qPrintable(part + u'\n' + text));
        for (const QString& part : absent)
            QVERIFY2(std::none_of(lines.begin(), lines.end(),
                                  [&](const QString& l) { return l.startsWith(part); }),
                     qPrintable(part + u'\n' + text));
    }

    // An empty company and no second last name: two blanks between the names in the name line and
    // the heading; the right column still stands, with an empty company line.
    void emptyCompanyMissingSecondLastName() {
        ReportInput in = input({dayLog(true)});
        // The empty company still counts as present, so the right column is drawn; the missing
        // second last name leaves two blanks where the three names are joined.
        in.profile = Json::parse(
            "{\"first_name\":\"Ada\",\"lastname\":\"Lopez\",\"company\":\"\",\"website\":\"w.example\"}");
        const QByteArray pdf = writeReportPdf(in);
        // pdftotext squeezes blanks: read the page's own text operators.
        const QByteArray page = pdfContents(pdf).value(0);
        QVERIFY2(page.contains("(Ada  Lopez - Work Report) Tj"), page.constData());
        QVERIFY(page.contains("(ADA  LOPEZ) Tj"));
        // The document's title metadata carries the same text as the heading.
        QVERIFY(pdfInfo(pdf).contains(QStringLiteral("Ada  Lopez - Work Report")));
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("w.example")));
        QVERIFY(text.contains(QStringLiteral("Social ID:")));
    }

    void unrepresentableTextIsReplaced() {
        // The title replaces "Work Report" after the owner's name. Characters outside the WinAnsi
        // encoding become one "?" each, while "é" is kept.
        ReportInput in = input({dayLog(true, "2026-12-14", "Łódź 東京 café")});
        in.title = QStringLiteral("Łódź 東京 café");
        const QStringList lines = squeezedLines(pdfText(writeReportPdf(in)));
        QVERIFY2(lines.contains(QStringLiteral("Tarven Ziridi - ?ód? ?? café")),
                 qPrintable(lines.join(u'\n')));
        // The project cell gets the same replacement.
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("?ód? ??")));
    }

    // A long table continues on further pages, each beginning with the header row; the heading and the
    // personal block stand only on the first page, the totals after the last row.
    void tableOverSeveralPages() {
        std::vector<Json> logs;
        // 100 consecutive days from 2026-01-01, each producing the same 8.00-hour row with only
        // the date differing.
        for (int i = 0; i < 100; ++i)
            logs.push_back(dayLog(true, QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate).toStdString()));
        ReportInput in = input(logs);
        in.profile = fullProfile();
        in.totalHours = 800;
        const QByteArray pdf = writeReportPdf(in);
        const int pages = pdfPages(pdf);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        int rows = 0;
        for (int page = 1; page <= pages; ++page) {
            const QStringList lines = squeezedLines(pdfPageText(pdf, page));
            int first = 0;
            // Leading blank lines are skipped so that the first real line of the page is compared.
            while (first < lines.size() && lines.at(first).isEmpty())
                ++first;
            if (page == 1) {
                QVERIFY(lines.value(first).startsWith(QStringLiteral("ADA MARIA LOPEZ")));
                QVERIFY(lines.contains(QStringLiteral("Lopez Consulting - Work Report")));
            } else {
                QCOMPARE(lines.value(first), header);
                QVERIFY(!lines.contains(QStringLiteral("Lopez Consulting - Work Report")));
            }
            // Exactly one header row on every page, the first page included.
            QCOMPARE(countLines(lines, header), 1);
            for (const QString& line : lines)
                if (line.endsWith(QStringLiteral("Alpha 8.00 EUR 33.60 EUR 160.00 EUR 126.40")))
                    ++rows;
            // The totals appear only on the last page, and the 800.00 comes from totalHours, not
            // from the rows.
            QCOMPARE(lines.contains(QStringLiteral("TOTAL WORKED: 800.00 hrs")), page == pages);
        }
        // Across all the page breaks, no row is lost or repeated.
        QCOMPARE(rows, 100);
    }

    // Texts too long for their cell wrap inside it; a row taller than a page goes on over the next.
    void longCellsWrap() {
        // The name is wider than the 116.89-point project column, so every word must appear but
        // the whole name never on one line.
        const std::string longName = "Renovation of the north wing including the roof and the cellar";
        ReportInput in = input({dayLog(true, "2026-12-14", longName)});
        const QString text = pdfText(writeReportPdf(in));
        for (const QString& word : QString::fromStdString(longName).split(u' '))
            QVERIFY2(text.contains(word), qPrintable(word));
        QVERIFY(!squeezedLines(text).join(u'\n').contains(QString::fromStdString(longName)));

        std::string huge;
        // 600 words make one cell taller than a whole page.
        for (int i = 0; i < 600; ++i)
            huge += "word" + std::to_string(i) + " ";
        ReportInput tall = input({dayLog(true, "2026-12-14", huge), dayLog(false, "2026-12-15")});
        const QByteArray pdf = writeReportPdf(tall);
        QVERIFY(pdfPages(pdf) >= 2);
        const QString tallText = pdfText(pdf);
        QVERIFY(tallText.contains(QStringLiteral("word0")));
        QVERIFY(tallText.contains(QStringLiteral("word599")));
        // The row after the tall one still prints whole once the tall cell has run over onto the
        // next page.
        QVERIFY(squeezedLines(tallText).contains(
            QStringLiteral("2026-12-15 Alpha 7.50 EUR 31.50 EUR 150.00 EUR 118.50")));
    }
};

QTEST_GUILESS_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
