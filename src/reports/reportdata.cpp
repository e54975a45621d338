/*
 * Prepares the text of the PDF report from raw JSON records: address parts, profile values, the
 * company title and file name, the currency prefix, two-decimal amounts, table rows, and the
 * single-byte string the standard fonts take. jsonText is the shared rule that turns any JSON
 * value into display text, with null as empty. row combines the per-log pay rules of the earnings
 * helpers with fixed2 and the caller's prefix.
 */
#include "reports/reportdata.h"

#include "worklogs/earnings.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace Report {

namespace {

// Non-text values keep their JSON form: a number 12 becomes "12", an object its compact dump.
QString jsonText(const WorkLog::Json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// An address object's member as text; none when it is there but not a text (nor null).
std::optional<QString> memberText(const WorkLog::Json& object, const char* key) {
    // A missing or null member is an empty part; only std::nullopt makes readAddress fall back to
    // the whole text.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// value() gives null for a missing key, so a missing part is empty text; present non-text parts
// keep their JSON form here, unlike in memberText.
Address fromObject(const WorkLog::Json& object) {
    Address address;
    address.street = jsonText(object.value("street", WorkLog::Json()));
    address.postal = jsonText(object.value("postal", WorkLog::Json()));
    address.city = jsonText(object.value("city", WorkLog::Json()));
    address.country = jsonText(object.value("country", WorkLog::Json()));
    return address;
}

} // namespace

Address readAddress(const WorkLog::Json* address) {
    if (!address || address->is_null())
        return {};
    if (address->is_object())
        return fromObject(*address);
    // The whole text as street is the default result, used unless the text decodes completely into
    // an address object.
    if (address->is_string()) {
        const std::string& text = address->get_ref<const std::string&>();
        Address whole;
        whole.street = QString::fromStdString(text);
        // Only a text whose very first character is "{" is tried, so a leading blank keeps it as
        // the street.
        if (text.empty() || text.front() != '{')
            return whole;
        // Parsing with exceptions off marks malformed JSON as discarded instead of throwing.
        const WorkLog::Json decoded = WorkLog::Json::parse(text, nullptr, false);
        if (decoded.is_discarded() || !decoded.is_object())
            return whole;
        Address parts;
        const auto street = memberText(decoded, "street");
        const auto postal = memberText(decoded, "postal");
        const auto city = memberText(decoded, "city");
        const auto country = memberText(decoded, "country");
        // One non-text part discards the decoding: {"postal":12345} stays whole as the street
        // because postal is a number.
        if (!street || !postal || !city || !country)
            return whole;
        return Address{*street, *postal, *city, *country};
    }
    // Numbers, booleans and arrays become their JSON text in the street.
    Address other;
    other.street = jsonText(*address);
    return other;
}

QString profileText(const WorkLog::Json& profile, const char* key) {
    if (!profile.is_object())
        return {};
    const auto it = profile.find(key);
    return it == profile.end() ? QString() : jsonText(*it);
}

bool hasCompany(const WorkLog::Json& profile) {
    if (!profile.is_object())
        return false;
    const auto it = profile.find("company");
    // Only a missing or null value means no company; an empty text or a number counts as one.
    return it != profile.end() && !it->is_null();
}

QString companyTitle(const std::optional<WorkLog::Json>& profile) {
    if (!profile)
        return QStringLiteral("Tarven Ziridi");
    const QString company = profileText(*profile, "company");
    if (!company.trimmed().isEmpty())
        return company;
    // The three parts are joined as they are and only the ends are trimmed, so first name "A", an
    // empty second last name and last name "B" give "A  B" with two blanks.
    return (profileText(*profile, "first_name") + u' ' + profileText(*profile, "second_lastname") + u' ' +
            profileText(*profile, "lastname"))
        .trimmed();
}

QString fileName(const QString& companyTitle, const QString& reportTitle, const QDateTime& now) {
    QString company = companyTitle;
    QString title = reportTitle;
    company.replace(u' ', u'_');
    title.replace(u' ', u'_');
    // The stamp uses a fixed locale rather than the system one; a company "A B" and title "Work
    // Report" give "A_B_Work_Report_" followed by the stamp and ".pdf".
    const QString stamp =
        QLocale(QLocale::English, QLocale::UnitedStates).toString(now, QStringLiteral("yyyyMMdd_HHmm"));
    return company + u'_' + title + u'_' + stamp + QStringLiteral(".pdf");
}

QString safeFileName(const QString& name) {
    QString safe = name;
    // Each character is replaced in place: both slash kinds, controls below 0x20 and 0x7F; every
    // other character stays.
    for (QChar& c : safe)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    // An empty name also counts as dots only and becomes "_"; ".." becomes "_..".
    bool dotsOnly = true;
    for (const QChar c : std::as_const(safe))
        dotsOnly = dotsOnly && c == u'.';
    if (dotsOnly)
        safe.prepend(u'_');
    return safe;
}

QString currencyPrefix(const QString& symbol) {
    // Only the exact one-character euro sign is spelled out; an empty symbol gives a lone blank.
    if (symbol == QStringLiteral("€"))
        return QStringLiteral("EUR ");
    return symbol + u' ';
}

QString fixed2(double value) {
    // Small negatives such as -0.004 round to "-0.00", which is printed as zero.
    QString text = QString::number(value, 'f', 2);
    if (text == QStringLiteral("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

Row row(const WorkLog::Json& log, std::optional<double> rateOverride, std::optional<double> taxOverride,
        const QString& prefix) {
    Row cells;
    const auto start = log.find("start_time");
    // A missing or null start_time leaves the date cell empty.
    if (start != log.end() && !start->is_null()) {
        if (const auto read = WorkLog::readDateTime(*start))
            cells.date = read->date.toString(QStringLiteral("yyyy-MM-dd"));
        else
            cells.date = jsonText(*start); // shown as stored, so an odd record is still recognisable
    }
    cells.project = WorkLog::textField(log, "project_name");
    // The net cell is computed here as gross minus tax, so the three amounts agree before each is
    // rounded on its own.
    const double gross = WorkLog::earnings(log, rateOverride);
    const double tax = WorkLog::taxAmount(log, rateOverride, taxOverride);
    cells.hours = fixed2(WorkLog::hoursForSums(log));
    cells.tax = prefix + fixed2(tax);
    cells.gross = prefix + fixed2(gross);
    cells.net = prefix + fixed2(gross - tax);
    return cells;
}

namespace {
// Unicode code points of the Windows-1252 bytes 0x80..0x9F (0 where the byte is undefined).
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps one code point: printable ASCII and 0xA0..0xFF keep their own value as the byte, others are
// searched in the table for the 0x80..0x9F range, and the rest become "?" and are counted.
char winAnsiByte(char32_t code, int* replaced) {
    if (code == u'\t' || code == u'\n' || code == u'\r')
        return ' ';
    if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF))
        return static_cast<char>(code);
    // Zero entries are skipped so that code point 0 never matches a gap and is replaced like the
    // other controls.
    for (std::size_t i = 0; i < cp1252High.size(); ++i)
        if (cp1252High[i] != 0 && cp1252High[i] == code)
            return static_cast<char>(0x80 + i);
    // replaced may be null when the caller needs no count.
    if (replaced)
        ++*replaced;
    return '?';
}
} // namespace

std::string toWinAnsi(const QString& text, int* replaced) {
    // Composing first turns a letter plus a combining accent into one precomposed character the
    // encoding may hold, rather than the letter and a "?".
    const QString composed = text.normalized(QString::NormalizationForm_C);
    std::string out;
    // One byte per code point; the UTF-16 length is an upper bound, since a surrogate pair is one
    // code point.
    out.reserve(composed.size());
    // toUcs4 merges surrogate pairs, so a character beyond the 16-bit range gives one "?" rather
    // than two.
    for (const char32_t code : composed.toUcs4())
        out.push_back(winAnsiByte(code, replaced));
    return out;
}

} // namespace Report
