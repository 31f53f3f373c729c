#pragma once
// Simulated units on pseudo-terminals, for the real serial-port code of the server.
// Each unit gets its own terminal; the host keeps the slave side open itself (the
// client locks the device and may close and reopen it), reads the speed the client
// set on it, answers only at the unit's own speed and sends its bytes paced at the
// line speed, 10 bits a byte, since a pseudo-terminal has no wire timing of its own.

#include "link/clock.h"
#include "sim/unit.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim {

class PtyHost {
  public:
    explicit PtyHost(const link::Clock& clock);
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // A unit on a new pseudo-terminal; returns the slave's path (/dev/pts/K).
    // Throws std::runtime_error when no terminal can be made.
    QString add(UnitConfig cfg);
    [[nodiscard]] Unit& unit(int index);
    [[nodiscard]] int size() const { return static_cast<int>(hosted_.size()); }

    // Serves every unit until `stopFd` becomes readable (a signalfd, an eventfd, a
    // pipe). Blocks in poll between events; never spins.
    void serve(int stopFd);

  private:
    struct Hosted;

    void receive(Hosted& h, std::int64_t nowNs);
    void sendDue(Hosted& h, std::int64_t nowNs);
    [[nodiscard]] std::int64_t nextDueNs() const;

    const link::Clock& clock_;
    std::vector<std::unique_ptr<Hosted>> hosted_;
};

} // namespace sim
