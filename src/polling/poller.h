#pragma once
// The polling cycle: one visit to every unit in use. Each port is a line of its
// own: on real ports every line runs on its own worker thread, so the lines' visits
// go on at the same time and a download on one holds up no other; the units of one
// line are visited in the order of their rows. The cycle ends when every line has
// visited its units. The first cycle of a connection opens the lines and checks each
// unit's identity; a unit that fails the check is not polled again until the next
// connection. Problems outside the command exchanges (a port that cannot be opened,
// a database error) go to the operator once; the unit then counts as not answering
// and the cycle goes on. The face is told everything on the thread that runs the
// cycle.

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
    Poller(store::Database& db, face::UnitBoard& board, face::StatusLine& status,
           face::ProblemLog& problems, link::LineFactory& lines, const link::Clock& clock);
    ~Poller() override;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Replaces the steps of every visit (visitSteps() by default).
    void setSteps(std::vector<VisitStep> steps) { steps_ = std::move(steps); }

    // One cycle; returns when every line has visited its units. Writes SyI_Online of
    // each unit and shows it in the table as its visit ends.
    [[nodiscard]] schedule::CycleResult runCycle() override;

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
    };

    void firstPass();
    // The units in use, or nothing after reporting why they could not be read.
    [[nodiscard]] std::optional<std::vector<store::RegisteredUnit>> readUnits();
    void refreshRows();
    // Runs `job` for every line, each on its worker, and returns when all are done.
    void onEveryLine(const std::function<void(const Line&)>& job);
    void visitLine(const Line& line);
    void openAndIdentify(Unit& unit);
    [[nodiscard]] face::Online visit(Unit& unit, int index);
    void endVisit(Unit& unit, int index);
    [[nodiscard]] bool recordsPending() const;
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
    std::vector<VisitStep> steps_;
    std::vector<Unit> units_;
    std::vector<Line> lines_;
    FaceOutbox outbox_;
    bool firstPassDone_ = false;
};

} // namespace polling
