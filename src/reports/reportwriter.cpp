/*
 * Lays out the work report and writes it as a PDF with libharu. writeReportPdf builds one Writer,
 * and its run sets the document info, opens the first page, draws the optional personal block, the
 * heading, the table of logs and the totals, then saves the document to bytes. Layout moves a
 * top-down cursor m_y, in points from the page top, which pdfY turns into the bottom-up
 * coordinates the PDF uses; newPage puts the cursor back at the margin. Glyph widths are read once
 * into per-byte tables, so measuring and wrapping text need no library calls. Errors reach m_error
 * through a callback, and check turns them into ReportWriterError after each step that can fail.
 */
#include "reports/reportwriter.h"

#include <hpdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

using namespace ReportLayout;

namespace {

// A colour as three components from 0 to 1, the range the libharu RGB fill and stroke calls take.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
// Splits a 0xRRGGBB value into three fractions of 255; for example rgb(0xFF8000) gives r = 1.0, g
// = 128/255 ≈ 0.502 and b = 0.
constexpr Rgb rgb(unsigned value) {
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}
constexpr Rgb black{};
constexpr Rgb blueGrey = rgb(0x607D8B);
constexpr Rgb darkBlueGrey = rgb(0x37474F);
constexpr Rgb lightGrey = rgb(0xE0E0E0);
constexpr Rgb red = rgb(0xF44336);
constexpr Rgb green = rgb(0x4CAF50);

// Index into m_font, m_width, m_ascent and m_descent, so the two values must stay 0 and 1.
enum Face { Regular = 0, Bold = 1 };

constexpr double cellPadding = 5.0;
constexpr double headerSize = 10.0;
constexpr double cellSize = 9.0;
constexpr double bodySize = 12.0;
constexpr double leading = 1.2;            // line height as a multiple of the font size
constexpr double millimetre = 72.0 / 25.4; // in points
constexpr int maxLinesPerHeadingField = 3; // a runaway profile text cannot push the table away
constexpr std::array<double, 6> fixedColumns = {75, 0, 50, 80, 80, 80}; // 0: takes the rest

// The first error libharu reported, kept until check throws it.
struct ErrorState {
    HPDF_STATUS error = 0;
    HPDF_STATUS detail = 0;
};

// The error handler given to HPDF_New. It keeps only the first error and its detail, so the
// reported code is the cause rather than a failure that followed from it.
void onHaruError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
    auto* state = static_cast<ErrorState*>(data);
    if (!state->error) {
        state->error = error;
        state->detail = detail;
    }
}

struct Line {
    Face face = Regular;
    double size = bodySize;
    std::string text;
    Rgb colour = black;
};

class Writer {
public:
    explicit Writer(const ReportInput& input) : m_input(input) {
        m_doc = HPDF_New(&onHaruError, &m_error);
        // A null document means allocation failed before any handler could run, so the error is
        // thrown here.
        if (!m_doc)
            throw ReportWriterError("PDF writer error: out of memory");
        HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
        // The standard fonts in WinAnsiEncoding, so every string set on the page must already be
        // single-byte WinAnsi text; that is why all text passes through Report::toWinAnsi.
        m_font[Regular] = HPDF_GetFont(m_doc, "Helvetica", "WinAnsiEncoding");
        m_font[Bold] = HPDF_GetFont(m_doc, "Helvetica-Bold", "WinAnsiEncoding");
        // A failed font lookup reports through onHaruError, and check throws before any null font
        // is measured.
        check();
        // Glyph widths of every byte, so that measuring and wrapping is plain arithmetic.
        for (int face = 0; face < 2; ++face) {
            for (int byte = 0; byte < 256; ++byte) {
                const HPDF_BYTE c = static_cast<HPDF_BYTE>(byte);
                // libharu gives widths in thousandths of the font size; the division leaves the
                // width per point of size, so a width of 556 becomes 0.556, or 6.672 points at 12
                // pt.
                m_width[face][byte] = HPDF_Font_TextWidth(m_font[face], &c, 1).width / 1000.0;
            }
            m_ascent[face] = HPDF_Font_GetAscent(m_font[face]) / 1000.0;
            // The descent lies below the baseline, so ascent minus descent is the full height of
            // the glyphs, as baseline uses it.
            m_descent[face] = HPDF_Font_GetDescent(m_font[face]) / 1000.0;
        }
        // The fixed widths add up to 365 points, so the width-0 column gets 481.8898 − 365 =
        // 116.8898 points.
        double fixed = 0;
        for (double width : fixedColumns)
            fixed += width;
        double x = margin;
        for (std::size_t i = 0; i < fixedColumns.size(); ++i) {
            m_columnX[i] = x;
            m_columnWidth[i] = fixedColumns[i] > 0 ? fixedColumns[i] : contentWidth - fixed;
            x += m_columnWidth[i];
        }
        // The seventh edge is the table's right border, at margin + contentWidth.
        m_columnX[fixedColumns.size()] = x;
    }
    // Freeing the document also frees its pages and fonts; this runs even when a step throws.
    ~Writer() { HPDF_Free(m_doc); }
    // Copies would free the same document twice.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // newPage must come before any drawing, because m_page is null until it runs; finishPage
    // strokes the grid of the last page, and check runs before save so that an error during
    // drawing is not hidden behind a saved document.
    QByteArray run() {
        setInfo();
        newPage();
        const QString prefix = Report::currencyPrefix(m_input.currencySymbol);
        if (m_input.profile)
            personalBlock(*m_input.profile);
        heading();
        // Ten points of space between the heading's rule and the table.
        m_y += 10;
        table(prefix);
        totals(prefix);
        finishPage();
        check();
        return save();
    }

private:
    void check() const {
        if (m_error.error)
            throw ReportWriterError("PDF writer error 0x" + std::to_string(m_error.error) + "/" +
                                    std::to_string(m_error.detail));
    }

    void setInfo() {
        // The creator and title fields of the document info; the title is the same text the
        // heading draws.
        HPDF_SetInfoAttr(m_doc, HPDF_INFO_CREATOR, "Tarven Hours");
        const std::string title =
            Report::toWinAnsi(Report::companyTitle(m_input.profile) + QStringLiteral(" - ") + m_input.title);
        HPDF_SetInfoAttr(m_doc, HPDF_INFO_TITLE, title.c_str());
        // With an invalid time the creation date is left unset.
        if (m_input.created.isValid()) {
            const QDateTime created = m_input.created;
            const QDate date = created.date();
            const QTime time = created.time();
            // The UTC offset in minutes, split below into a sign and hours and minutes: UTC+2
            // gives 120, so '+', 2 and 0; UTC−3:30 gives −210, so '-', 3 and 30.
            const int offset = created.offsetFromUtc() / 60;
            HPDF_Date value{};
            value.year = date.year();
            value.month = date.month();
            value.day = date.day();
            value.hour = time.hour();
            value.minutes = time.minute();
            value.seconds = time.second();
            value.ind = offset == 0 ? 'Z' : (offset > 0 ? '+' : '-');
            value.off_hour = std::abs(offset) / 60;
            value.off_minutes = std::abs(offset) % 60;
            HPDF_SetInfoDateAttr(m_doc, HPDF_INFO_CREATION_DATE, value);
        }
    }

    // Text measuring and setting.
    double textWidth(Face face, double size, std::string_view text) const {
        double width = 0;
        for (unsigned char c : text)
            width += m_width[face][c];
        return width * size;
    }
    static double lineHeight(double size) { return size * leading; }
    // Distance from the top of a line to its baseline: the glyphs' height centred in the line.
    double baseline(Face face, double size) const {
        const double glyphs = (m_ascent[face] - m_descent[face]) * size;
        return (lineHeight(size) - glyphs) / 2 + m_ascent[face] * size;
    }

    // Greedy word wrap at blanks; a word wider than the line is broken between characters. Always at
    // least one line (an empty text gives one empty line).
    std::vector<std::string> wrap(Face face, double size, const std::string& text, double width) const {
        std::vector<std::string> lines;
        if (textWidth(face, size, text) <= width) {
            lines.push_back(text);
            return lines;
        }
        std::string line;
        double lineWidth = 0;
        const double blank = m_width[face][static_cast<unsigned char>(' ')] * size;
        std::size_t pos = 0;
        // The bound includes text.size(), so the word after the last blank is still read; pos ends
        // at size + 1.
        while (pos <= text.size()) {
            // Words are cut at single blanks. Two blanks in a row give an empty word, which is
            // joined with a blank, so runs of blanks are kept inside a line.
            std::size_t end = text.find(' ', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string_view word(text.data() + pos, end - pos);
            double wordWidth = textWidth(face, size, word);
            // A blank is counted only between words, never at the start of a line.
            const double gap = line.empty() ? 0 : blank;
            if (lineWidth + gap + wordWidth <= width) {
                if (!line.empty())
                    line.push_back(' ');
                line.append(word);
                lineWidth += gap + wordWidth;
            } else {
                // A word that does not fit ends the current line, which is flushed before the word
                // is placed.
                if (!line.empty()) {
                    lines.push_back(std::move(line));
                    line.clear();
                    lineWidth = 0;
                }
                // Break a word that does not fit on a line of its own.
                while (wordWidth > width && !word.empty()) {
                    std::size_t n = 0;
                    double w = 0;
                    while (n < word.size()) {
                        const double c = m_width[face][static_cast<unsigned char>(word[n])] * size;
                        if (w + c > width && n > 0)
                            break;
                        w += c;
                        ++n;
                    }
                    lines.emplace_back(word.substr(0, n));
                    word.remove_prefix(n);
                    wordWidth = textWidth(face, size, word);
                }
                // The part that is left fits on a line and starts the next one; it may be empty
                // once a word has been used up.
                line.assign(word);
                lineWidth = wordWidth;
            }
            pos = end + 1;
        }
        // An empty last line is pushed only when nothing else was, which keeps the promise of at
        // least one line.
        if (!line.empty() || lines.empty())
            lines.push_back(std::move(line));
        return lines;
    }

    // PDF coordinates grow upwards from the bottom edge, so a top distance of 56.6929 becomes
    // 841.8898 − 56.6929 = 785.1969.
    double pdfY(double top) const { return pageHeight - top; }

    // lineTop is the top of the line box, and the baseline offset places the glyphs inside it. An
    // empty value draws nothing, but callers still move down by a line.
    void text(Face face, double size, double x, double lineTop, const std::string& value, Rgb colour) {
        if (value.empty())
            return;
        HPDF_Page_BeginText(m_page);
        HPDF_Page_SetFontAndSize(m_page, m_font[face], static_cast<HPDF_REAL>(size));
        HPDF_Page_SetRGBFill(m_page, colour.r, colour.g, colour.b);
        HPDF_Page_TextOut(m_page, static_cast<HPDF_REAL>(x),
                          static_cast<HPDF_REAL>(pdfY(lineTop + baseline(face, size))), value.c_str());
        HPDF_Page_EndText(m_page);
    }

    // A horizontal line across the full content width, centred at `centre` points from the top.
    void rule(double centre, double thickness, Rgb colour) {
        HPDF_Page_SetLineWidth(m_page, static_cast<HPDF_REAL>(thickness));
        HPDF_Page_SetRGBStroke(m_page, colour.r, colour.g, colour.b);
        HPDF_Page_MoveTo(m_page, static_cast<HPDF_REAL>(margin), static_cast<HPDF_REAL>(pdfY(centre)));
        HPDF_Page_LineTo(m_page, static_cast<HPDF_REAL>(margin + contentWidth),
                         static_cast<HPDF_REAL>(pdfY(centre)));
        HPDF_Page_Stroke(m_page);
    }

    void fill(double x, double top, double width, double height, Rgb colour) {
        HPDF_Page_SetRGBFill(m_page, colour.r, colour.g, colour.b);
        // A PDF rectangle is anchored at its bottom-left corner, so the lower edge, top + height,
        // is the one converted.
        HPDF_Page_Rectangle(m_page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(pdfY(top + height)),
                            static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height));
        HPDF_Page_Fill(m_page);
    }

    void newPage() {
        // The previous page's grid is stroked before the page is left, so its lines land on the
        // page they belong to.
        if (m_page)
            finishPage();
        m_page = HPDF_AddPage(m_doc);
        check();
        HPDF_Page_SetWidth(m_page, static_cast<HPDF_REAL>(pageWidth));
        HPDF_Page_SetHeight(m_page, static_cast<HPDF_REAL>(pageHeight));
        m_y = margin;
    }

    // Strokes the table lines gathered on the page, all in one path.
    void finishPage() {
        if (m_grid.empty())
            return;
        HPDF_Page_SetLineWidth(m_page, 1);
        HPDF_Page_SetRGBStroke(m_page, 0, 0, 0);
        for (const auto& [x1, y1, x2, y2] : m_grid) {
            HPDF_Page_MoveTo(m_page, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(pdfY(y1)));
            HPDF_Page_LineTo(m_page, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(pdfY(y2)));
        }
        HPDF_Page_Stroke(m_page);
        m_grid.clear();
        check();
    }

    // Wraps every line of a column to `width`, each field to at most a few lines.
    std::vector<Line> wrapColumn(const std::vector<Line>& column, double width) const {
        std::vector<Line> out;
        for (const Line& line : column) {
            auto parts = wrap(line.face, line.size, line.text, width);
            if (parts.size() > static_cast<std::size_t>(maxLinesPerHeadingField)) {
                parts.resize(maxLinesPerHeadingField);
                parts.back() += "...";
            }
            for (auto& part : parts)
                out.push_back(Line{line.face, line.size, std::move(part), line.colour});
        }
        return out;
    }
    static double columnHeight(const std::vector<Line>& column) {
        double height = 0;
        for (const Line& line : column)
            height += lineHeight(line.size);
        return height;
    }

    // The left column holds the name, address, phone and email. A right column with company,
    // website and social ID is added only when Report::hasCompany is true, and it is
    // right-aligned. Both columns are wrapped, then centred vertically against the taller one, and
    // a thick rule closes the block.
    void personalBlock(const WorkLog::Json& profile) {
        using Report::profileText;
        auto w = [](const QString& value) { return Report::toWinAnsi(value); };
        // The address reader is given a null pointer when the profile has no "address" key.
        const auto address =
            Report::readAddress(profile.contains("address") ? &profile.at("address") : nullptr);
        const bool right = Report::hasCompany(profile);
        std::vector<Line> left;
        left.push_back({Bold, 14,
                        w((profileText(profile, "first_name") + u' ' +
                           profileText(profile, "second_lastname") + u' ' + profileText(profile, "lastname"))
                              .toUpper())});
        // The street line is always added, so an empty street still takes a line of height.
        left.push_back({Regular, bodySize, w(address.street)});
        if (!address.postal.isEmpty() || !address.city.isEmpty())
            left.push_back({Regular, bodySize, w(address.postal + u' ' + address.city)});
        if (!address.country.isEmpty())
            left.push_back({Regular, bodySize, w(address.country)});
        left.push_back({Regular, bodySize, w(QStringLiteral("Tel: ") + profileText(profile, "phone"))});
        left.push_back({Regular, bodySize, w(QStringLiteral("Email: ") + profileText(profile, "email"))});

        std::vector<Line> rightColumn;
        if (right) {
            rightColumn.push_back({Bold, 16, w(profileText(profile, "company").toUpper()), blueGrey});
            rightColumn.push_back({Regular, bodySize, w(profileText(profile, "website"))});
            rightColumn.push_back(
                {Regular, bodySize, w(QStringLiteral("Social ID: ") + profileText(profile, "social_sec"))});
        }
        const double gutter = 12;
        // Two columns share the width less the gutter: (481.8898 − 12) / 2 = 234.9449 points each.
        const double columnWidth = right ? (contentWidth - gutter) / 2 : contentWidth;
        left = wrapColumn(left, columnWidth);
        rightColumn = wrapColumn(rightColumn, columnWidth);
        const double leftHeight = columnHeight(left);
        const double rightHeight = columnHeight(rightColumn);
        const double height = std::max(leftHeight, rightHeight);

        // The shorter column is moved down by half the difference in height, so the two are
        // centred against each other.
        double y = m_y + (height - leftHeight) / 2;
        for (const Line& line : left) {
            text(line.face, line.size, margin, y, line.text, line.colour);
            y += lineHeight(line.size);
        }
        y = m_y + (height - rightHeight) / 2;
        for (const Line& line : rightColumn) {
            const double x = margin + contentWidth - textWidth(line.face, line.size, line.text);
            text(line.face, line.size, x, y, line.text, line.colour);
            y += lineHeight(line.size);
        }
        // The rule is centred 8 points below the taller column, and the heading starts 26 points
        // below the block.
        m_y += height;
        rule(m_y + 8, 2, darkBlueGrey);
        m_y += 16 + 10;
    }

    // The title is set at 22 pt bold, wrapped to at most three lines; a 1-point rule follows 1 mm
    // below the descent of the last line.
    void heading() {
        const double size = 22;
        const auto lines = wrapColumn({Line{Bold, size,
                                            Report::toWinAnsi(Report::companyTitle(m_input.profile) +
                                                              QStringLiteral(" - ") + m_input.title)}},
                                      contentWidth);
        double lineTop = m_y;
        for (const Line& line : lines) {
            text(Bold, size, margin, lineTop, line.text, black);
            lineTop += lineHeight(size);
        }
        // The loop leaves lineTop one line past the last line drawn, so one line height is taken
        // back.
        const double lastTop = lineTop - lineHeight(size);
        // The descent is negative, so subtracting it moves down to the lowest point of the glyphs.
        const double textBottom = lastTop + baseline(Bold, size) - m_descent[Bold] * size;
        const double ruleTop = textBottom + 1 * millimetre;
        // A rule 1 point thick centred half a point below ruleTop, so its upper edge lies exactly
        // at ruleTop.
        rule(ruleTop + 0.5, 1, black);
        // Content resumes 5 mm below the rule's lower edge.
        m_y = ruleTop + 1 + 5 * millimetre;
    }

    // Table.
    using Cells = std::array<std::vector<std::string>, 6>;

    Cells wrapCells(const std::array<QString, 6>& values, Face face, double size) const {
        Cells cells;
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = wrap(face, size, Report::toWinAnsi(values[i]), m_columnWidth[i] - 2 * cellPadding);
        return cells;
    }
    static std::size_t lineCount(const Cells& cells, std::size_t from) {
        std::size_t count = 1;
        for (const auto& cell : cells)
            if (cell.size() > from)
                count = std::max(count, cell.size() - from);
        return count;
    }

    // Only the header row queues a top edge, because each data row's top is the bottom of the row
    // above it. The seven vertical segments come from m_columnX.
    void gridRow(double top, double height, bool withTop) {
        const double bottom = top + height;
        if (withTop)
            m_grid.push_back({margin, top, margin + contentWidth, top});
        m_grid.push_back({margin, bottom, margin + contentWidth, bottom});
        for (double x : m_columnX)
            m_grid.push_back({x, top, x, bottom});
    }

    void headerRow() {
        static const std::array<QString, 6> titles = {QStringLiteral("Date"),  QStringLiteral("Project"),
                                                      QStringLiteral("Hours"), QStringLiteral("Tax Paid"),
                                                      QStringLiteral("Gross"), QStringLiteral("Net")};
        // The header is wrapped once and cached; a count of zero means it has not been wrapped
        // yet.
        if (m_headerLines == 0) {
            m_header = wrapCells(titles, Bold, headerSize);
            m_headerLines = lineCount(m_header, 0);
        }
        const double lh = lineHeight(headerSize);
        const double height = 2 * cellPadding + m_headerLines * lh;
        fill(margin, m_y, contentWidth, height, lightGrey);
        for (std::size_t i = 0; i < m_header.size(); ++i) {
            const auto& lines = m_header[i];
            // A header cell with fewer lines than the tallest one is moved down by half the
            // missing height.
            double lineTop = m_y + cellPadding + (m_headerLines - lines.size()) * lh / 2;
            for (const auto& line : lines) {
                // Each header line is centred horizontally in its column.
                const double x = m_columnX[i] + (m_columnWidth[i] - textWidth(Bold, headerSize, line)) / 2;
                text(Bold, headerSize, x, lineTop, line, black);
                lineTop += lh;
            }
        }
        gridRow(m_y, height, true);
        m_y += height;
    }
    // The header's texts fit on one line each.
    static double headerHeight() { return 2 * cellPadding + lineHeight(headerSize); }

    // Lines [from, from + count) of every cell, vertically centred in the row.
    void dataRow(const Cells& cells, std::size_t from, std::size_t count, double height) {
        const double lh = lineHeight(cellSize);
        const double inner = height - 2 * cellPadding;
        HPDF_Page_BeginText(m_page);
        HPDF_Page_SetFontAndSize(m_page, m_font[Regular], static_cast<HPDF_REAL>(cellSize));
        HPDF_Page_SetRGBFill(m_page, 0, 0, 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& lines = cells[i];
            // Both ends are clamped to the cell's size, so a cell with fewer lines draws fewer
            // lines, or none; each block is centred in the inner height.
            const std::size_t first = std::min(from, lines.size());
            const std::size_t last = std::min(from + count, lines.size());
            const double block = (last - first) * lh;
            double lineTop = m_y + cellPadding + (inner - block) / 2;
            for (std::size_t l = first; l < last; ++l) {
                if (!lines[l].empty())
                    HPDF_Page_TextOut(m_page, static_cast<HPDF_REAL>(m_columnX[i] + cellPadding),
                                      static_cast<HPDF_REAL>(pdfY(lineTop + baseline(Regular, cellSize))),
                                      lines[l].c_str());
                lineTop += lh;
            }
        }
        HPDF_Page_EndText(m_page);
        gridRow(m_y, height, false);
        m_y += height;
    }

    // A continued table repeats the header row at the top of the new page.
    void continueTable() {
        newPage();
        headerRow();
    }

    void table(const QString& prefix) {
        // The lowest point content may reach: 841.8898 − 56.6929 = 785.1969.
        const double bottom = pageHeight - margin;
        const double lh = lineHeight(cellSize);
        // Header and at least one line of a row, or the table starts on the next page.
        if (m_y + headerHeight() + 2 * cellPadding + lh > bottom)
            newPage();
        headerRow();
        // The row placed first under a header is the one that may be split over pages; any later
        // row that does not fit moves whole to the next page.
        bool freshPage = true; // nothing under the header yet
        for (const auto& log : m_input.logs) {
            const Report::Row row = Report::row(log, m_input.rateOverride, m_input.taxOverride, prefix);
            const Cells cells =
                wrapCells({row.date, row.project, row.hours, row.tax, row.gross, row.net}, Regular, cellSize);
            std::size_t from = 0;
            for (;;) {
                const std::size_t count = lineCount(cells, from);
                const double height = 2 * cellPadding + count * lh;
                // Whatever is left of the row fits here, so it is drawn in one piece.
                if (m_y + height <= bottom) {
                    dataRow(cells, from, count, height);
                    freshPage = false;
                    break;
                }
                if (freshPage) {
                    // Taller than a whole page: as many lines as fit here, the rest on the next.
                    const auto fit = static_cast<std::size_t>(
                        std::max(1.0, std::floor((bottom - m_y - 2 * cellPadding) / lh)));
                    dataRow(cells, from, fit, 2 * cellPadding + fit * lh);
                    // The loop continues on the next page with the lines that are left.
                    from += fit;
                }
                continueTable();
                freshPage = true;
            }
        }
    }

    void totals(const QString& prefix) {
        const double lh = lineHeight(bodySize);
        // 30 points of space, 16 for the rule and four lines of 14.4 points make 103.6 points, and
        // the totals are kept together on one page.
        const double needed = 30 + 16 + 4 * lh;
        if (m_y + needed > pageHeight - margin)
            newPage();
        m_y += 30;
        // The rule is centred 8 points down, and the total lines start 16 points below the gap.
        rule(m_y + 8, 1, black);
        m_y += 16;
        const std::array<std::pair<QString, std::pair<QString, Rgb>>, 4> lines = {{
            {QStringLiteral("TOTAL WORKED:"),
             {Report::fixed2(m_input.totalHours) + QStringLiteral(" hrs"), black}},
            {QStringLiteral("TOTAL TAX PAID:"), {prefix + Report::fixed2(m_input.totalTax), red}},
            {QStringLiteral("GROSS TOTAL:"), {prefix + Report::fixed2(m_input.gross), black}},
            {QStringLiteral("NET TAKE HOME:"), {prefix + Report::fixed2(m_input.net), green}},
        }};
        for (const auto& [label, value] : lines) {
            text(Regular, bodySize, margin, m_y, Report::toWinAnsi(label), black);
            const std::string amount = Report::toWinAnsi(value.first);
            // Amounts are right-aligned at the content edge, each in its own colour.
            text(Bold, bodySize, margin + contentWidth - textWidth(Bold, bodySize, amount), m_y, amount,
                 value.second);
            m_y += lh;
        }
    }

    QByteArray save() {
        // Writes into libharu's memory stream; a failure has already reached onHaruError, so check
        // throws it.
        if (HPDF_SaveToStream(m_doc) != HPDF_OK)
            check();
        const HPDF_UINT32 size = HPDF_GetStreamSize(m_doc);
        QByteArray bytes;
        bytes.resize(size);
        // Rewinds the stream so the reads start at the first byte.
        HPDF_ResetStream(m_doc);
        HPDF_UINT32 done = 0;
        while (done < size) {
            // chunk is the number of bytes asked for going in and the number of bytes read coming
            // out.
            HPDF_UINT32 chunk = size - done;
            const HPDF_STATUS status =
                HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()) + done, &chunk);
            done += chunk;
            // The loop stops on an error or when no bytes arrive, and a short total then throws
            // below.
            if (status != HPDF_OK || chunk == 0)
                break;
        }
        if (done != size)
            throw ReportWriterError("PDF writer error: short read of the document");
        check();
        return bytes;
    }

    // A reference only, so the input must outlive the Writer, which writeReportPdf ensures.
    const ReportInput& m_input;
    ErrorState m_error;
    HPDF_Doc m_doc = nullptr;
    HPDF_Page m_page = nullptr;
    std::array<HPDF_Font, 2> m_font{};
    // Width of each byte in each face, as a fraction of the font size.
    std::array<std::array<double, 256>, 2> m_width{};
    std::array<double, 2> m_ascent{};
    std::array<double, 2> m_descent{};
    std::array<double, 7> m_columnX{}; // column edges, left border to right border
    std::array<double, 6> m_columnWidth{};
    double m_y = 0; // distance of the next content from the top of the page
    Cells m_header;
    std::size_t m_headerLines = 0;
    struct Segment {
        double x1, y1, x2, y2;
    };
    // Table segments of the current page, in top-down coordinates, stroked and cleared by
    // finishPage.
    std::vector<Segment> m_grid;
};

} // namespace

// The Writer lives on the stack, so the document is freed whether run returns or throws.
QByteArray writeReportPdf(const ReportInput& input) {
    Writer writer(input);
    return writer.run();
}
