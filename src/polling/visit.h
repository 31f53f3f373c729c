#pragma once
// One unit's visit within a polling cycle: an ordered list of steps, each a plain
// function of the visit's context that returns the result of its last command
// exchange. A step that has nothing to do for this unit (no mains input in use,
// downloads blocked, a version too old for it) returns Ok at once.

#include "face/face.h"
#include "link/clock.h"
#include "link/file_pointers.h"
#include "link/send_command.h"
#include "link/serial_line.h"
#include "store/database.h"
#include "store/logs.h"
#include "store/request_journal.h"
#include "store/systems.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace polling {
namespace link = veltrano::link;

// What a visit stored, for the one line per unit that tells the operator.
struct VisitCounts {
    int events = 0;   // Events rows added
    int records = 0;  // Records rows added
    int requests = 0; // terminal requests completed

    [[nodiscard]] bool any() const { return events > 0 || records > 0 || requests > 0; }
};

// What the steps of one visit learnt from the unit, for the steps after them. The
// live rows are written for the terminals and never read back within the visit.
struct VisitFacts {
    bool downloadsBlocked = false;               // status: system fault 2
    std::optional<link::FilePointers> eventFile; // status, when the unit keeps an event log
    std::vector<int> failedMainsInputs;          // mains: inputs in use that report a fault
    // sensors: where each sensor in use writes its records file
    struct Records {
        int sensor = 0;
        link::FilePointers file;
    };
    std::vector<Records> records;
    bool recordsPending = false; // records: some file has more to copy than one visit took

    [[nodiscard]] const link::FilePointers* recordsFile(int sensor) const;
    [[nodiscard]] bool mainsFailed(int input) const;
};

struct VisitContext {
    store::Database& db;
    link::SerialLine& line;
    const store::RegisteredUnit& unit; // the unit's Systems_Info row as this cycle read it
    int index;                         // position in the cycle, 0-based; also its grid row
    int versionNumber;                 // link::versionNumber(unit.softwareVersion)
    VisitFacts& facts;                 // filled by the steps as they go
    const link::Clock& clock;
    // Shows a new name of the unit in its row of the table (later, on the thread of
    // the window, when the visit runs on its line's own thread).
    const std::function<void(const QString& name)>& showName;
    VisitCounts& counts; // the steps add what they stored
    // Code requests the unit answered whose completion is not stored yet.
    store::RequestJournal& journal;
    // What the database held of the unit as the visit began: its inputs in use and the
    // cursors of its files, read once for all the steps.
    store::UnitOnRecord onRecord;
};

using StepFunction = std::function<link::Result(VisitContext&)>;

struct VisitStep {
    QString name;
    StepFunction run;
    // A failed exchange ends the visit, except in a step that only reports its
    // failures in the database (the terminal requests).
    bool failureEndsVisit = true;
};

// The steps of every visit, in order: terminal requests, status and faults, mains
// inputs, sensors, measurement records, event log. Each is added here as it is built.
[[nodiscard]] const std::vector<VisitStep>& visitSteps();

// Runs the steps in order; returns how the visit leaves the unit: on line when
// every step that counts ended Ok, programming when one ended with UnitProgramming,
// not answering for any other failure. The remaining steps are skipped after a
// failure that counts. Its value is what SyI_Online stores.
[[nodiscard]] face::Online runVisit(VisitContext& context, const std::vector<VisitStep>& steps);

// How a visit that ends with this exchange result leaves the unit.
[[nodiscard]] face::Online statusOfFailure(link::Result result);

// Lets pending events (clicks, timer ticks) run between units.
void yieldToEvents();

} // namespace polling
