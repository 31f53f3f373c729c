/*
 * Records each change made to a unit in Change_History, with its per-input limits in Change_Limits
 * and its later result in Change_Outcomes, and reads these back for display and reports. A change
 * is appended first (recordSettingsWriteAttempt or recordRequestAttempt), which returns its id,
 * and recordOutcome later adds one row under that id. Readers join the tables back together:
 * changesOfUnit pages through a unit's changes with their outcomes, and limitChanges keeps only
 * the limit rows of writes that ended Done. Enums are stored as their integers, and a missing
 * optional is stored as NULL.
 */
#include "store/change_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace store {

namespace {

const QString kKeyName = QStringLiteral("key");
const QString kLabelName = QStringLiteral("label");
const QString kBeforeName = QStringLiteral("before");
const QString kAfterName = QStringLiteral("after");

// The decoded fields as the column keeps them: a JSON array of objects with the four
// texts, so that a terminal shows them without knowing the block's layout.
QString fieldsText(const std::vector<ChangedField>& fields)
{
    // An empty list becomes the text "[]", not NULL, so fieldsOf reads it back as an empty list.
    QJsonArray array;
    for (const ChangedField& f : fields)
        array.append(QJsonObject{{kKeyName, f.key},
                                 {kLabelName, f.label},
                                 {kBeforeName, f.before},
                                 {kAfterName, f.after}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array yields an empty list, because a failed parse gives a null document
// whose array is empty; an element that is not an object gives a field of four empty texts.
std::vector<ChangedField> fieldsOf(const QString& text)
{
    std::vector<ChangedField> fields;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject f = value.toObject();
        fields.push_back({f.value(kKeyName).toString(), f.value(kLabelName).toString(),
                          f.value(kBeforeName).toString(), f.value(kAfterName).toString()});
    }
    return fields;
}

Value orNull(const std::optional<double>& v)
{
    return v ? Value{*v} : Value{};
}

Value orNull(const std::optional<std::int64_t>& v)
{
    return v ? Value{*v} : Value{};
}

// Widened to a 64-bit integer so that it binds like the other whole numbers.
Value orNull(const std::optional<int>& v)
{
    return v ? Value{std::int64_t{*v}} : Value{};
}

std::optional<double> realOrNone(const Statement& s, int column)
{
    return s.isNull(column) ? std::nullopt : std::optional<double>(s.real(column));
}

std::optional<std::int64_t> wholeOrNone(const Statement& s, int column)
{
    return s.isNull(column) ? std::nullopt : std::optional<std::int64_t>(s.integer(column));
}

std::optional<int> intOrNone(const Statement& s, int column)
{
    // Values wider than an int are truncated by the cast; the columns read this way are logging
    // seconds, written from an int by orNull.
    return s.isNull(column) ? std::nullopt
                            : std::optional<int>(static_cast<int>(s.integer(column)));
}

// What a terminal may have put in a number column is read as the closest kind.
ChangeKind kindOf(std::int64_t value)
{
    return value == static_cast<int>(ChangeKind::TerminalRequest) ? ChangeKind::TerminalRequest
                                                                  : ChangeKind::SettingsWrite;
}

// Any number other than the three recorded outcomes, like a NULL left by a change with no outcome
// row, reads as Unknown.
ChangeOutcome outcomeOf(const Statement& s, int column)
{
    if (s.isNull(column))
        return ChangeOutcome::Unknown;
    const std::int64_t value = s.integer(column);
    for (const ChangeOutcome known :
         {ChangeOutcome::Done, ChangeOutcome::Failed, ChangeOutcome::Withdrawn}) {
        if (value == static_cast<int>(known))
            return known;
    }
    return ChangeOutcome::Unknown;
}

} // namespace

std::int64_t recordSettingsWriteAttempt(Database& db, const SettingsWriteAttempt& attempt)
{
    // The history row and all its limit rows commit together, or none of them does if an insert
    // throws and the transaction's destructor rolls back.
    Transaction transaction(db);
    db.prepare("INSERT INTO Change_History (Chg_Timeutcms, Chg_SyI_Serialnumber, Chg_Kind, "
               "Chg_Who, Chg_Blockbefore, Chg_Blockafter, Chg_Changedfields) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, attempt.atUtcMs)
        .bind(2, attempt.serial)
        .bind(3, static_cast<int>(ChangeKind::SettingsWrite))
        .bind(4, attempt.who)
        .bind(5, attempt.blockBefore)
        .bind(6, attempt.blockAfter)
        .bind(7, fieldsText(attempt.fields))
        .run();
    // Taken before the limit rows are inserted, since each of those inserts would replace the last
    // row id.
    const std::int64_t change = db.lastInsertRowId();
    // Prepared once and run once per input, binding every parameter again each time.
    Statement limits = db.prepare(
        "INSERT INTO Change_Limits (ChgLim_Chg_Id, ChgLim_SyI_Serialnumber, ChgLim_Sensornumber, "
        "ChgLim_Maxlimitbefore, ChgLim_Minlimitbefore, ChgLim_Maxlimitafter, "
        "ChgLim_Minlimitafter, ChgLim_Loggingsecondsbefore, ChgLim_Loggingsecondsafter) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const InputLimitsChange& input : attempt.limits) {
        limits.bind(1, change)
            .bind(2, attempt.serial)
            .bind(3, input.sensor)
            .bind(4, orNull(input.before.high))
            .bind(5, orNull(input.before.low))
            .bind(6, orNull(input.after.high))
            .bind(7, orNull(input.after.low))
            .bind(8, orNull(input.before.loggingSeconds))
            .bind(9, orNull(input.after.loggingSeconds))
            .run();
        // Resets the statement so that the next input's values can be bound and run on it.
        limits.reset();
    }
    transaction.commit();
    return change;
}

// A single insert with no transaction of its own, so it joins a transaction the caller has open.
std::int64_t recordRequestAttempt(Database& db, const RequestAttempt& attempt)
{
    db.prepare("INSERT INTO Change_History (Chg_Timeutcms, Chg_SyI_Serialnumber, Chg_Kind, "
               "Chg_Who, Chg_TrmReq_Id, Chg_Requesttype, Chg_Attributes) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, attempt.atUtcMs)
        .bind(2, attempt.serial)
        .bind(3, static_cast<int>(ChangeKind::TerminalRequest))
        .bind(4, QStringLiteral("terminal request %1").arg(attempt.requestId))
        .bind(5, attempt.requestId)
        .bind(6, orNull(attempt.type))
        .bind(7, attempt.attributes)
        .run();
    return db.lastInsertRowId();
}

// Opens no transaction, so an outcome written inside the caller's transaction is rolled back with
// it.
void recordOutcome(Database& db, std::int64_t change, ChangeOutcome outcome, std::int64_t atUtcMs,
                   std::optional<int> reply)
{
    db.prepare("INSERT INTO Change_Outcomes (ChgOut_Chg_Id, ChgOut_Timeutcms, ChgOut_Outcome, "
               "ChgOut_Requestreply) VALUES (?, ?, ?, ?)")
        .bind(1, change)
        .bind(2, atUtcMs)
        .bind(3, static_cast<int>(outcome))
        .bind(4, orNull(reply))
        .run();
}

bool hasOutcome(Database& db, std::int64_t change)
{
    // A count rather than a fetch of the row, so the answer is a plain yes or no.
    Statement q = db.prepare("SELECT COUNT(*) FROM Change_Outcomes WHERE ChgOut_Chg_Id = ?");
    q.bind(1, change);
    return q.step() && q.integer(0) > 0;
}

std::int64_t countChangesOfUnit(Database& db, const QString& serial)
{
    // Counts every kind of change with or without an outcome, matching the rows changesOfUnit
    // pages through.
    Statement q = db.prepare("SELECT COUNT(*) FROM Change_History WHERE Chg_SyI_Serialnumber = ?");
    q.bind(1, serial);
    return q.step() ? q.integer(0) : 0;
}

std::vector<ChangeEntry> changesOfUnit(Database& db, const QString& serial, std::int64_t offset,
                                       int limit)
{
    std::vector<ChangeEntry> entries;
    // A limit of zero or below returns nothing without touching the database.
    if (limit <= 0)
        return entries;
    // The ids give the order the changes were made in, whatever the computer's clock
    // did meanwhile.
    Statement q = db.prepare(
        "SELECT Chg_Id, Chg_Timeutcms, Chg_SyI_Serialnumber, Chg_Kind, Chg_Who, "
        "Chg_Changedfields, Chg_TrmReq_Id, Chg_Requesttype, Chg_Attributes, ChgOut_Outcome, "
        "ChgOut_Timeutcms, ChgOut_Requestreply FROM Change_History "
        "LEFT JOIN Change_Outcomes ON ChgOut_Chg_Id = Chg_Id WHERE Chg_SyI_Serialnumber = ? "
        "ORDER BY Chg_Id DESC LIMIT ? OFFSET ?");
    // A negative offset is read as zero. With offset 20 and limit 10, the rows returned are the
    // 21st to 30th newest.
    q.bind(1, serial).bind(2, limit).bind(3, std::max<std::int64_t>(offset, 0));
    while (q.step()) {
        ChangeEntry e;
        e.id = q.integer(0);
        e.atUtcMs = q.integer(1);
        e.serial = q.text(2);
        e.kind = kindOf(q.integer(3));
        e.who = q.text(4);
        // The LEFT JOIN keeps changes that have no outcome row, and their outcome columns come
        // back NULL, so outcomeOf reads Unknown and the outcome time and reply stay empty.
        e.fields = fieldsOf(q.text(5));
        e.requestId = wholeOrNone(q, 6);
        e.requestType = wholeOrNone(q, 7);
        e.requestAttributes = q.text(8);
        e.outcome = outcomeOf(q, 9);
        e.outcomeAtUtcMs = wholeOrNone(q, 10);
        e.requestReply = wholeOrNone(q, 11);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<SettingsBlocks> settingsBlocks(Database& db, std::int64_t change)
{
    Statement q = db.prepare("SELECT Chg_Blockbefore, Chg_Blockafter FROM Change_History "
                             "WHERE Chg_Id = ? AND Chg_Kind = ?");
    // The kind is part of the filter, so the id of a terminal request gives nothing, the same as
    // an id that does not exist.
    q.bind(1, change).bind(2, static_cast<int>(ChangeKind::SettingsWrite));
    if (!q.step())
        return std::nullopt;
    return SettingsBlocks{q.blob(0), q.blob(1)};
}

std::vector<LimitChange> limitChanges(Database& db, const QString& serial, int sensor)
{
    // The inner join with the Done filter drops writes that failed, were withdrawn or have no
    // outcome, and the time returned is the outcome's time, not the attempt's.
    Statement q = db.prepare(
        "SELECT ChgOut_Timeutcms, ChgLim_Maxlimitbefore, ChgLim_Minlimitbefore, "
        "ChgLim_Maxlimitafter, ChgLim_Minlimitafter, ChgLim_Loggingsecondsbefore, "
        "ChgLim_Loggingsecondsafter FROM Change_Limits "
        "JOIN Change_Outcomes ON ChgOut_Chg_Id = ChgLim_Chg_Id "
        "WHERE ChgLim_SyI_Serialnumber = ? AND ChgLim_Sensornumber = ? AND ChgOut_Outcome = ? "
        "ORDER BY ChgLim_Chg_Id");
    q.bind(1, serial).bind(2, sensor).bind(3, static_cast<int>(ChangeOutcome::Done));
    std::vector<LimitChange> changes;
    while (q.step()) {
        // Two absent limits compare equal, so an input with high 40 before and after, no low, and
        // 60 logging seconds before and after is skipped; high 40 to 45 is kept, and so is a limit
        // going from absent to present.
        LimitChange c{q.integer(0),     realOrNone(q, 1), realOrNone(q, 2), realOrNone(q, 3),
                      realOrNone(q, 4), intOrNone(q, 5),  intOrNone(q, 6)};
        // Every input of a write has its row; only those the write changed count here.
        if (c.highBefore != c.highAfter || c.lowBefore != c.lowAfter
            || c.loggingSecondsBefore != c.loggingSecondsAfter)
            changes.push_back(c);
    }
    return changes;
}

} // namespace store
