#pragma once
// The change history as a terminal sees it: every row of its tables as text, bytes
// included, for checks of what it holds and of what it must never hold.

#include "store/database.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace testsupport {

inline constexpr const char* kHistoryTables[] = {"Change_History", "Change_Outcomes",
                                                 "Change_Limits"};

// One line per row, "table:" and the columns joined by "|"; a BLOB as its bytes read
// as Latin-1, so that digits stored in a block show as the digits they are.
inline QStringList historyRows(store::Database& db)
{
    QStringList rows;
    for (const char* table : kHistoryTables) {
        store::Statement q = db.prepare(QByteArray("SELECT * FROM ").append(table).constData());
        while (q.step()) {
            QStringList fields;
            for (int c = 0; c < q.columnCount(); ++c) {
                const store::Value v = q.value(c);
                if (const auto* bytes = std::get_if<QByteArray>(&v))
                    fields << QString::fromLatin1(*bytes);
                else
                    fields << (q.isNull(c) ? QStringLiteral("NULL") : q.text(c));
            }
            rows << QString::fromLatin1(table) + u':' + fields.join(u'|');
        }
    }
    return rows;
}

} // namespace testsupport
