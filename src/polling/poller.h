#pragma once
// The polling cycles: visits to the units in use. Each port is a line of its own.
// On real ports every line works on its own worker thread and is a schedule of its
// own: its cycles start and end whatever the other lines do, so a download on one
// line holds up no other. Otherwise (the in-process bus, whose lines share a virtual
// clock) one schedule's cycle visits every line on the engine's thread. The units of
// one line are visited in the order of their rows. The first cycle of a line opens
// it and checks each unit's identity; a unit that fails the check is not polled
// again until the next connection. Problems outside the command exchanges (a port that cannot be
// opened, a database error) go to the operator once; the unit then counts as not answering and the
// cycle goes on. The face is told everything on the thread that runs the cycle.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "link/line_factory.h"
#include "link/serial_line.h"
#include "polling/face_outbox.h"
#include "polling/line_worker.h"
#include "polling/visit.h"
#include "schedule/cycles.h"
#include "store/database.h"
#include "store/systems.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace polling {
namespace link = veltrano::link;

// The line that tells the operator what a visit stored, e.g.
// "A1000001: 120 events, 3400 records, 2 requests".
[[nodiscard]] QString storedSummary(const QString& serial, const VisitCounts& counts);

class Poller final : public schedule::Cycles {
  public:
    // `journal`: the data folder's journal of requests carried out, shared by every line.
    Poller(store::Database& db, face::UnitBoard& board, face::StatusLine& status,
           face::ProblemLog& problems, link::LineFactory& lines, const link::Clock& clock,
           store::RequestJournal& journal);
    ~Poller() override;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Replaces the steps of every visit (visitSteps() by default).
    void setSteps(std::vector<VisitStep> steps) { steps_ = std::move(steps); }
    // A line on a thread of its own then stores through a connection of its own,
    // opened on its first visit (PostgreSQL, where transactions of several
    // connections go on at once); without it every line shares the poller's
    // connection one transaction at a time (the file has one writer anyway).
    void setLineConnections(std::function<store::Database()> open)
    {
        openLineConnection_ = std::move(open);
    }

    // Going on line. On real ports the units in use are read now and each port is a
    // schedule of its own; otherwise, or when they cannot be read, one schedule
    // visits every line and its first cycle reads them.
    [[nodiscard]] int openSchedules() override;
    // Writes SyI_Online of each unit and shows it in the table as its visit ends.
    void startCycle(int schedule, std::function<void(const schedule::CycleResult&)> ended) override;
    // One cycle of every schedule, opened first when none is (tests, benchmarks);
    // returns when all have ended, running this thread's events meanwhile. Records
    // are pending when they are in any schedule.
    [[nodiscard]] schedule::CycleResult runCycle();

    // Closes every line, on the thread it works on, and forgets the first pass
    // (disconnect).
    void closeLines() override;

    [[nodiscard]] int unitCount() const { return static_cast<int>(units_.size()); }
    [[nodiscard]] bool identified(int index) const;

  private:
    struct Unit {
        store::RegisteredUnit info;
        std::unique_ptr<link::SerialLine> line;
        bool identityChecked = false;
        bool identified = false;
        VisitFacts facts; // of the last visit
        face::Online status = face::Online::No;
    };
    // The units wired to one port (indexes into units_), and the thread they are
    // visited on; no worker when the lines stay on the cycle's thread.
    struct Line {
        int comPort = 0;
        std::vector<std::size_t> units;
        std::unique_ptr<LineWorker> worker;
        bool identityPassDone = false;
        std::int64_t readyMs = 0;            // this cycle's identity pass over
        std::unique_ptr<store::Database> db; // its own connection, used on its thread only
    };
    // The cycle a schedule is running.
    struct Running {
        std::int64_t startMs = 0; // of a cycle without lines
        int lines = 0;            // still visiting
        std::function<void(const schedule::CycleResult&)> ended;
    };

    void firstPass();
    // The units in use, or nothing after reporting why they could not be read.
    [[nodiscard]] std::optional<std::vector<store::RegisteredUnit>> readUnits();
    // The rows of these lines' units as they are now (a name a terminal changed).
    void refreshRows(const std::vector<std::size_t>& lines);
    // The lines (indexes into lines_) of a schedule.
    [[nodiscard]] std::vector<std::size_t> linesOf(int schedule) const;
    // The connection a line's worker stores through.
    [[nodiscard]] store::Database& databaseOf(Line& line);
    void identifyLine(Line& line);
    void visitLine(const Line& line, store::Database& db);
    void lineEnded(int schedule);
    void endCycle(int schedule);
    void openAndIdentify(Unit& unit);
    [[nodiscard]] face::Online visit(Unit& unit, int index, store::Database& db);
    // How the unit stands by its answer to the status question alone, for a visit that
    // the database ended.
    [[nodiscard]] face::Online answers(Unit& unit) const;
    void endVisit(Unit& unit, int index, store::Database& db);
    [[nodiscard]] bool recordsPending(const std::vector<std::size_t>& lines) const;
    void reportStoreError(const store::StoreError& error);
    void reportSilent(const Unit& unit);
    // Tells the operator on the cycle's thread.
    void report(const QString& problem);

    store::Database& db_;
    face::UnitBoard& board_;
    face::StatusLine& status_;
    face::ProblemLog& problems_;
    link::LineFactory& ports_;
    const link::Clock& clock_;
    store::RequestJournal& journal_;
    std::vector<VisitStep> steps_;
    std::function<store::Database()> openLineConnection_;
    std::vector<Unit> units_;
    std::vector<Line> lines_;
    // One per schedule of the connection; empty off line.
    std::vector<Running> schedules_;
    bool schedulePerLine_ = false;
    FaceOutbox outbox_;
    bool firstPassDone_ = false;
};

} // namespace polling
