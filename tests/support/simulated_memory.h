#pragma once
// veltrano-sim's units and what their memory holds, to compare a database with.
// A unit logs every input in use at its interval from `historyDays` before it
// starts, with a value that follows the minute of its standard time, and logs an
// event every `eventMinutes` from then on: three of every four of the inputs in use,
// going on and off in turn, the fourth of the unit itself. No test framework here:
// benchmarks compare with the same rules.

#include "sim/memory_file.h"
#include "sim/unit.h"
#include "store/database.h"
#include "support/download_rows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace testsupport {

// Inputs 1..n in use (veltrano-sim's inputs=n).
inline void useInputs(sim::UnitConfig& cfg, int n)
{
    cfg.sensors.assign(static_cast<std::size_t>(n), sim::SensorInput{});
    for (sim::SensorInput& input : cfg.sensors)
        input.inUse = true;
}

// Input numbers in use; an empty list means inputs 1 and 2, as the simulator takes it.
inline int inputsInUse(const sim::UnitConfig& cfg)
{
    if (cfg.sensors.empty())
        return 2;
    return static_cast<int>(std::count_if(cfg.sensors.begin(), cfg.sensors.end(),
                                          [](const sim::SensorInput& s) { return s.inUse; }));
}

inline QDateTime shownTime(const QString& dbText)
{
    const QDateTime t = QDateTime::fromString(dbText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

// The standard time the unit's memory begins at, for a simulator started between
// `startedFromMs` and `startedToMs`: the first record when it lies in that window
// (the minute may have turned meanwhile), else the window's start, so that rows
// missing at the beginning count as lost.
inline QDateTime historyStart(const std::vector<RecordRowText>& rows, const sim::UnitConfig& cfg,
                              std::int64_t startedFromMs, std::int64_t startedToMs)
{
    const auto begin = [&](std::int64_t ms) {
        const QDateTime t = sim::standardTimeAt(ms + cfg.clockOffsetMs, cfg.utcOffsetMinutes)
                                .addDays(-cfg.historyDays);
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()), Qt::UTC);
    };
    const QDateTime earliest = begin(startedFromMs);
    if (rows.empty())
        return earliest;
    const QDateTime first = sim::standardFromShown(shownTime(rows.front().at));
    return first >= earliest && first <= begin(startedToMs) ? first : earliest;
}

// How a file copied into the database compares with the unit's memory, from its
// beginning to the last row copied (whether the copy reached the unit's write
// position is the cursors' business).
struct MemoryComparison {
    int rows = 0;         // rows in the database
    int expected = 0;     // rows the memory holds up to the last one copied
    int lost = 0;         // rows of the memory missing in the database
    int duplicated = 0;   // rows stored more than once
    int wrong = 0;        // rows whose number, time or content is not the memory's
    QStringList problems; // the first few, for the failure message

    [[nodiscard]] bool exact() const { return lost == 0 && duplicated == 0 && wrong == 0; }
    [[nodiscard]] QString summary() const
    {
        return QStringLiteral("%1 rows, %2 lost, %3 duplicated, %4 wrong%5%6")
            .arg(rows)
            .arg(lost)
            .arg(duplicated)
            .arg(wrong)
            .arg(problems.isEmpty() ? QString() : QStringLiteral(": "),
                 problems.join(QStringLiteral("; ")));
    }
};

namespace detail {

// Places every row on the memory's time grid (entry k at start + step * (k + shift))
// and counts what is missing, twice or not the memory's; `matches` checks entry k.
template <typename Row>
MemoryComparison compareOnGrid(const std::vector<Row>& rows, const QDateTime& start,
                               std::int64_t stepSecs, int shift,
                               const std::function<bool(const Row&, int k)>& matches)
{
    MemoryComparison c;
    c.rows = static_cast<int>(rows.size());
    const auto note = [&c](const QString& what) {
        if (c.problems.size() < 5)
            c.problems << what;
    };
    std::map<int, int> seen;
    int previous = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::int64_t offset = start.secsTo(sim::standardFromShown(shownTime(row.at)));
        const bool onGrid = offset % stepSecs == 0 && offset / stepSecs - shift >= 0;
        const int k = static_cast<int>(offset / stepSecs) - shift;
        if (!onGrid || !matches(row, k)) {
            ++c.wrong;
            note(QStringLiteral("#%1 at %2 is not the memory's").arg(row.number).arg(row.at));
            continue;
        }
        if (k < previous) {
            ++c.wrong;
            note(QStringLiteral("#%1 at %2 comes after a later entry").arg(row.number).arg(row.at));
        }
        previous = k;
        if (row.number != std::int64_t(i) + 1) {
            ++c.wrong;
            note(QStringLiteral("row %1 has running number %2").arg(i + 1).arg(row.number));
        }
        if (++seen[k] == 2)
            note(QStringLiteral("entry at %1 stored twice").arg(row.at));
    }
    for (const auto& [k, times] : seen)
        c.duplicated += times - 1;
    if (!seen.empty()) {
        c.expected = seen.rbegin()->first + 1;
        c.lost = c.expected - static_cast<int>(seen.size());
        if (c.lost > 0)
            note(QStringLiteral("%1 entries missing").arg(c.lost));
    }
    return c;
}

} // namespace detail

// One input's records against its file in the unit's memory.
inline MemoryComparison compareRecords(const std::vector<RecordRowText>& rows,
                                       const sim::UnitConfig& cfg, const QDateTime& start)
{
    return detail::compareOnGrid<RecordRowText>(
        rows, start, 60LL * cfg.loggingMinutes, 0, [&](const RecordRowText& row, int k) {
            const QDateTime standard = start.addSecs(60LL * cfg.loggingMinutes * k);
            const double value = 20.0 + double((standard.toSecsSinceEpoch() / 60) % 50) / 10.0;
            return std::abs(row.value - value) < 1e-4;
        });
}

// The unit's events against its event file.
inline MemoryComparison compareEvents(const std::vector<EventRowText>& rows,
                                      const sim::UnitConfig& cfg, const QDateTime& start)
{
    const int n = inputsInUse(cfg);
    return detail::compareOnGrid<EventRowText>(
        rows, start, 60LL * cfg.eventMinutes, 1, [&](const EventRowText& row, int k) {
            const bool ofTheUnit = k % 4 == 3;
            const EventRowText expected{ofTheUnit ? 21 : k % n + 1,
                                        row.at,
                                        ofTheUnit ? 0.0 : sim::SensorInput{}.value,
                                        ofTheUnit ? k % 2 : ((k / n) % 2 == 0 ? 1 : 0),
                                        0,
                                        row.number};
            return row == expected;
        });
}

// Every cursor of the unit stands where the unit writes: its event log and the
// records of its `inputs` inputs in use are copied.
inline bool copiedEverything(store::Database& db, const QString& serial, int inputs)
{
    store::Statement events =
        db.prepare("SELECT COUNT(*) FROM Systems_Info INNER JOIN Systems_Current_Condition "
                   "ON SyCC_SyI_Serialnumber = SyI_Serialnumber WHERE SyI_Serialnumber = ? "
                   "AND SyI_EventsTable_Lastpagesn = SyCC_EventsFile_Lastpagesn "
                   "AND SyI_EventsTable_Pagebyteswritten = SyCC_EventsFile_Pagebyteswritten");
    events.bind(1, serial);
    store::Statement records =
        db.prepare("SELECT COUNT(*) FROM Sensors_Info INNER JOIN Sensors_Current_Condition "
                   "ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber "
                   "AND SeCC_Sensornumber = SeI_Sensornumber WHERE SeI_SyI_Serialnumber = ? "
                   "AND SeI_Used = 1 AND SeI_RecordsTable_Lastpagesn = SeCC_Lastpagesn "
                   "AND SeI_RecordsTable_Pagebyteswritten = SeCC_Pagebyteswritten");
    records.bind(1, serial);
    return events.step() && events.integer(0) == 1 && records.step()
           && records.integer(0) == inputs;
}

} // namespace testsupport
