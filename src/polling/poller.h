#pragma once
// The polling cycle: one visit to every unit in use, in the order of their rows.
// The first cycle of a connection opens one line per unit and checks each unit's
// identity; a unit that fails the check is not polled again until the next
// connection. Problems outside the command exchanges (a port that cannot be opened,
// a database error) go to the operator once; the unit then counts as not answering
// and the cycle goes on.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "link/line_factory.h"
#include "link/serial_line.h"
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

    // One cycle; returns when every unit has been visited. Writes SyI_Online of
    // each unit and shows it in the table as its visit ends.
    [[nodiscard]] schedule::CycleResult runCycle() override;

    // Closes every line and forgets the first pass (disconnect).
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

    void firstPass();
    // The units in use, or nothing after reporting why they could not be read.
    [[nodiscard]] std::optional<std::vector<store::RegisteredUnit>> readUnits();
    void refreshRows();
    void openAndIdentify(Unit& unit);
    [[nodiscard]] face::Online visit(Unit& unit, int index);
    void endVisit(Unit& unit, int index);
    [[nodiscard]] bool recordsPending() const;
    void reportStoreError(const store::StoreError& error);
    void reportSilent(const Unit& unit);

    store::Database& db_;
    face::UnitBoard& board_;
    face::StatusLine& status_;
    face::ProblemLog& problems_;
    link::LineFactory& lines_;
    const link::Clock& clock_;
    std::vector<VisitStep> steps_;
    std::vector<Unit> units_;
    bool firstPassDone_ = false;
};

} // namespace polling
