#pragma once
// The history of every change the server makes to a unit: each write of a settings
// block (the settings procedure and the headless --settings-write) and each terminal
// request it serves. Inspectors read it to see who changed what and when; terminals
// may read its tables but never write them (docs/change-history.md).
//
// Append-only, in two steps. Before anything is sent to the unit, the change is
// appended (Change_History): when, which unit, who, what is to be written; for a
// settings write both blocks, the list of changed fields decoded for display
// and, per input, the limits and logging rate before and after (Change_Limits). Once
// the unit has answered, its outcome is appended (Change_Outcomes), linked by the
// change's id. A change is never written after the fact and never without its
// attempt: a server that stops between the two (a crash, a lost database) leaves a
// change without an outcome, which reads as "outcome unknown" rather than as done or
// failed. No row is ever updated or deleted; the database refuses it (schema.cpp).
//
// A security code never reaches these tables, whose every reader has the database's
// key: the caller hands over blocks with their code fields emptied, decoded fields
// without any code field, and a command request's attributes with the code removed.
//
// Times are milliseconds since the epoch, UTC: unambiguous across a change of the
// computer's zone or summer time, unlike the units' local times elsewhere.

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

// Chg_Kind.
enum class ChangeKind : int {
    SettingsWrite = 1,
    TerminalRequest = 2,
};

// ChgOut_Outcome; Unknown is the absence of an outcome row.
enum class ChangeOutcome : int {
    Unknown = 0,   // no outcome recorded: under way, or the server stopped during it
    Done = 1,      // the unit stored the block; the request's reply is Done
    Failed = 2,    // the write failed or the request was answered with a failure
    Withdrawn = 3, // the terminal withdrew its request before it was carried out
};

// One field of the settings that a write changed, as the settings editor names it.
struct ChangedField {
    QString key; // stable, e.g. "input.3.upper", "phone.2", "schedule.7.2"
    QString label; // as the editor labels it, e.g. "Αισθητήριο 3 – Μέγιστο Όριο"
    QString before;
    QString after;

    bool operator==(const ChangedField&) const = default;
};

// What a report needs of one input in one block: each limit when it is in use (none
// for a contact input) and the logging rate.
struct InputLimits {
    std::optional<double> high;
    std::optional<double> low;
    std::optional<int> loggingSeconds;

    bool operator==(const InputLimits&) const = default;
};

struct InputLimitsChange {
    int sensor = 0; // 1..20
    InputLimits before;
    InputLimits after;
};

// A settings write about to be sent to the unit.
struct SettingsWriteAttempt {
    QString serial;
    QString who; // the operating-system user of the server process
    std::int64_t atUtcMs = 0;
    QByteArray blockBefore; // as read from the unit, code fields emptied
    QByteArray blockAfter;  // as it is to be written, code fields emptied
    std::vector<ChangedField> fields;
    std::vector<InputLimitsChange> limits; // every input of the unit's layout
};

// Appends the attempt with its limits in one transaction; returns the change's id.
[[nodiscard]] std::int64_t recordSettingsWriteAttempt(Database& db,
                                                      const SettingsWriteAttempt& attempt);

// A terminal request about to be carried out.
struct RequestAttempt {
    QString serial;
    std::int64_t requestId = 0; // TrmReq_Id
    std::optional<std::int64_t> type;
    QString attributes; // with any security code removed by the caller
    std::int64_t atUtcMs = 0;
};

// Appends the attempt; returns the change's id. Who: "terminal request N".
[[nodiscard]] std::int64_t recordRequestAttempt(Database& db, const RequestAttempt& attempt);

// Appends the outcome of the change `change` (a second outcome is refused). `reply`:
// the TrmReq_Requestreply written for a request. Inside the caller's transaction when
// there is one, so that it commits with what it reports.
void recordOutcome(Database& db, std::int64_t change, ChangeOutcome outcome, std::int64_t atUtcMs,
                   std::optional<int> reply = std::nullopt);
// Whether the change `change` has its outcome already (a commit whose answer was lost
// with the connection may have kept one).
[[nodiscard]] bool hasOutcome(Database& db, std::int64_t change);

// ---- reading it (the server's tests, the browser terminal) ----

struct ChangeEntry {
    std::int64_t id = 0;
    std::int64_t atUtcMs = 0;
    QString serial;
    ChangeKind kind = ChangeKind::SettingsWrite;
    QString who;
    ChangeOutcome outcome = ChangeOutcome::Unknown;
    std::optional<std::int64_t> outcomeAtUtcMs;
    std::vector<ChangedField> fields; // a settings write's; empty for a request
    std::optional<std::int64_t> requestId;
    std::optional<std::int64_t> requestType;
    QString requestAttributes;
    std::optional<std::int64_t> requestReply;
};

[[nodiscard]] std::int64_t countChangesOfUnit(Database& db, const QString& serial);
// Newest first: `limit` entries after skipping `offset`.
[[nodiscard]] std::vector<ChangeEntry> changesOfUnit(Database& db, const QString& serial,
                                                     std::int64_t offset, int limit);

struct SettingsBlocks {
    QByteArray before;
    QByteArray after;
};
// The two blocks of a settings write; nothing for another change or no change.
[[nodiscard]] std::optional<SettingsBlocks> settingsBlocks(Database& db, std::int64_t change);

struct LimitChange {
    std::int64_t atUtcMs = 0; // when the unit had stored the block (the outcome's time)
    std::optional<double> highBefore, lowBefore, highAfter, lowAfter;
    std::optional<int> loggingSecondsBefore, loggingSecondsAfter;
};
// The writes that the unit stored and that changed a limit, its use or the logging
// rate of input `sensor`, in the order they were made.
[[nodiscard]] std::vector<LimitChange> limitChanges(Database& db, const QString& serial,
                                                    int sensor);

} // namespace store
