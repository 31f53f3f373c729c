#pragma once
// Simulated units on pseudo-terminals, for the real serial-port code of the server.
// Each unit gets its own terminal; the host keeps the slave side open itself (the
// client locks the device and may close and reopen it), learns the speed the client
// set on it, answers only at the unit's own speed and sends its bytes paced at the
// line speed, 10 bits a byte, since a pseudo-terminal has no wire timing of its own.
//
// With a link folder the host keeps DIR/COMn pointing at each unit's terminal, as
// udev keeps a stable name for an adapter, and takes commands, one a line, from the
// FIFO DIR/control:
//   pull COMn    the unit goes in the middle of its next exchange (at frame byte 7)
//   unplug COMn  the unit goes at once
//   plug COMn    the unit comes (back) on a new terminal, the link follows it
// A unit that goes takes its terminal and its link with it.

#include "link/clock.h"
#include "sim/unit.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim {
namespace link = veltrano::link;

class PtyHost {
  public:
    // Throws std::runtime_error when the link folder or its control FIFO cannot be made.
    explicit PtyHost(const link::Clock& clock, QString linkDir = {});
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // The unit of port COMn on a new pseudo-terminal; returns the path a client opens:
    // the link DIR/COMn with a link folder, else the slave's path (/dev/pts/K). With
    // `latencyMs` the client sits behind a USB-serial adapter whose latency timer holds
    // received bytes and releases them in ticks of that length.
    // Throws std::runtime_error when no terminal can be made.
    QString add(int comPort, UnitConfig cfg, int latencyMs = 0);
    [[nodiscard]] Unit& unit(int index);
    [[nodiscard]] int size() const { return static_cast<int>(hosted_.size()); }

    // Serves every unit until `stopFd` becomes readable (a signalfd, an eventfd, a
    // pipe). Blocks in poll between events; never spins.
    void serve(int stopFd);

  private:
    struct Hosted;

    void openTerminal(Hosted& h);
    void unplug(Hosted& h);
    void relink(const Hosted& h);
    [[nodiscard]] QString linkPath(const Hosted& h) const;
    void readControl();
    void command(const QString& line);
    void receive(Hosted& h, std::int64_t nowNs);
    void sendDue(Hosted& h, std::int64_t nowNs);
    [[nodiscard]] std::int64_t nextDueNs() const;

    const link::Clock& clock_;
    QString linkDir_;
    int control_ = -1;
    QByteArray controlInput_;
    std::vector<std::unique_ptr<Hosted>> hosted_;
};

} // namespace sim
