#pragma once

#include "reports/reportdata.h"

#include <QByteArray>

#include <stdexcept>

// The PDF writer failed (libharu reported an error); the message names its error code.
class ReportWriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The A4 portrait work report of `input`: personal block and heading on the first page, the table of
// rows (its header row repeated on every page it runs over) and the four total lines. Text is set in
// the standard Helvetica and Helvetica-Bold fonts, not embedded. Pure and thread-safe: it may run on
// any thread. Raises ReportWriterError when the document cannot be produced.
QByteArray writeReportPdf(const ReportInput& input);

// Page geometry in points.
namespace ReportLayout {
inline constexpr double pageWidth = 595.2756;  // 210 mm
inline constexpr double pageHeight = 841.8898; // 297 mm
inline constexpr double margin = 56.6929;      // 2 cm
inline constexpr double contentWidth = pageWidth - 2 * margin;
} // namespace ReportLayout
