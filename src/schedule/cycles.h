#pragma once
// What the engine asks of the polling: one cycle over the units in use, and the
// closing of their lines when it goes off line. The polling implements it; the
// engine does not know how a cycle is made.

#include <cstdint>

namespace schedule {

struct CycleResult {
    std::int64_t startMs = 0;    // taken once the lines are ready
    bool recordsPending = false; // some sensor of an online, unblocked unit has records to copy
};

class Cycles {
  public:
    virtual ~Cycles() = default;
    // One cycle; returns when every unit has been visited.
    [[nodiscard]] virtual CycleResult runCycle() = 0;
    // Closes every line and forgets the first pass (disconnect).
    virtual void closeLines() = 0;
};

} // namespace schedule
