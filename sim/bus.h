#pragma once
// The in-process line factory: simulated units wired to numbered ports, on lines
// that run in virtual time. A wait on a line advances the VirtualClock by the time
// the bytes take on the wire (10 bits a byte at the line's speed) and the unit takes
// to answer, or by the whole time limit when nothing comes; no real time passes.

#include "link/clock.h"
#include "link/line_factory.h"
#include "sim/unit.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace sim {
namespace link = veltrano::link;

class Bus : public link::LineFactory {
  public:
    explicit Bus(link::VirtualClock& clock);
    ~Bus() override;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // A unit wired to COMn (replacing one already there).
    Unit& attach(int comPort, UnitConfig cfg);
    // The unit on COMn; nullptr when there is none.
    [[nodiscard]] Unit* unit(int comPort);
    void addSilentPort(int comPort);      // port exists, nothing answers
    void setBusy(int comPort, bool busy); // open() fails (port busy)
    // Called inside every wait of every line of this bus (at least once a wait and
    // after every 100 ms of virtual time), like pending events run inside a real wait.
    // Tests click, tick, or change a unit there. It is not called again from inside itself.
    void setWaitHook(std::function<void()> hook);

    // COMn with nothing configured, or with its unit unplugged: nullptr, "port missing".
    // A busy port, or one already open on another line (the device lock): "port busy".
    [[nodiscard]] std::unique_ptr<link::SerialLine> open(int comPort, int baud,
                                                         QString* error = nullptr) override;

    struct Port;
    struct State;

  private:
    Port& port(int comPort);

    std::shared_ptr<State> state_;
};

} // namespace sim
