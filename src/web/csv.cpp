#include "web/csv.h"

namespace web::csv {

char separator(CsvStyle style)
{
    return style == CsvStyle::Comma ? ',' : ';';
}

QByteArray text(const QString& value, CsvStyle style)
{
    QByteArray bytes = value.toUtf8();
    // A leading "=", "+", "-" or "@" would make a spreadsheet evaluate the cell.
    if (!bytes.isEmpty() && QByteArray("=+-@\t\r").contains(bytes.front()))
        bytes.prepend('\'');
    if (bytes.contains(separator(style)) || bytes.contains('"') || bytes.contains('\n')
        || bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes.prepend('"').append('"');
    }
    return bytes;
}

QByteArray number(std::optional<double> value, CsvStyle style)
{
    if (!value)
        return {};
    QByteArray bytes = QByteArray::number(*value, 'g', 7);
    if (style == CsvStyle::Semicolon)
        bytes.replace('.', ',');
    return bytes;
}

void appendLine(QByteArray& out, const QList<QByteArray>& fields, CsvStyle style)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append(separator(style));
        out.append(fields[i]);
    }
    out.append("\r\n");
}

} // namespace web::csv
