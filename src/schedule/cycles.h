#pragma once
// What the engine asks of the polling: the schedules of a connection, one cycle of a
// schedule at a time, and the closing of the lines when it goes off line. A schedule
// is a set of serial lines whose cycles start and end together: one per line when
// each line works on a thread of its own, otherwise one for all. The polling
// implements it; the engine does not know how a cycle is made.

#include <cstdint>
#include <functional>

namespace schedule {

struct CycleResult {
    std::int64_t startMs = 0;    // taken once the lines are ready
    bool recordsPending = false; // some sensor of an online, unblocked unit has records to copy
};

class Cycles {
  public:
    virtual ~Cycles() = default;
    // Going on line: how many schedules this connection has (at least one).
    [[nodiscard]] virtual int openSchedules() = 0;
    // Starts one cycle of a schedule; `ended` is called on the engine's thread once
    // every unit of it has been visited: before startCycle returns when its lines
    // work on the engine's own thread, later otherwise.
    virtual void startCycle(int schedule, std::function<void(const CycleResult&)> ended) = 0;
    // Closes every line and forgets the first pass (disconnect). No cycle is running.
    virtual void closeLines() = 0;
};

} // namespace schedule
