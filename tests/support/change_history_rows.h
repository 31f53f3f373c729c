#pragma once
// The change history as a terminal sees it: every row of its tables as text, bytes
// included, for checks of what it holds and of what it must never hold.

#include "store/change_history.h"
#include "store/database.h"

#include <gtest/gtest.h>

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

// Every text and every BLOB the history holds, one a line (bytes read as Latin-1):
// where a code could be kept. Numbers (ids, times, types, replies) are left out.
inline QString historyTexts(store::Database& db)
{
    QStringList texts;
    for (const char* table : kHistoryTables) {
        store::Statement q = db.prepare(QByteArray("SELECT * FROM ").append(table).constData());
        while (q.step()) {
            for (int c = 0; c < q.columnCount(); ++c) {
                const store::Value v = q.value(c);
                if (const auto* bytes = std::get_if<QByteArray>(&v))
                    texts << QString::fromLatin1(*bytes);
                else if (const auto* text = std::get_if<QString>(&v))
                    texts << *text;
            }
        }
    }
    return texts.join(u'\n');
}

// The one change the history holds for the unit (an empty entry, and a failure, when
// there is not exactly one).
inline store::ChangeEntry onlyChange(store::Database& db, const QString& serial)
{
    const std::vector<store::ChangeEntry> entries = store::changesOfUnit(db, serial, 0, 10);
    EXPECT_EQ(entries.size(), 1u) << serial.toStdString();
    return entries.size() == 1 ? entries[0] : store::ChangeEntry{};
}

} // namespace testsupport
