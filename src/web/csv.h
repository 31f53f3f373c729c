#pragma once
// CSV as the spreadsheets of the sites open it: UTF-8 with a byte-order mark, lines
// ended by CR LF, and either "," with a decimal point or ";" with a decimal comma.
// Texts that come from units and terminals are quoted when they need it, and one that
// a spreadsheet would take for a formula is kept as text.

#include "web/params.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace web::csv {

inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

[[nodiscard]] char separator(CsvStyle style);
[[nodiscard]] QByteArray text(const QString& value, CsvStyle style);
// Up to seven significant digits (the precision the units' readings are stored in);
// empty for nullopt.
[[nodiscard]] QByteArray number(std::optional<double> value, CsvStyle style);

// Appends one line of fields, already encoded.
void appendLine(QByteArray& out, const QList<QByteArray>& fields, CsvStyle style);

} // namespace web::csv
