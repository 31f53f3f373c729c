/*
 * Simulates COM ports on a virtual clock. Each port holds a simulated Unit, or none for a silent
 * port, and can be marked busy. open hands out a BusLine that passes each written byte to the
 * unit's respond and queues the acknowledgement and reply bytes with arrival times derived from
 * the baud rate. Ports and the bus state are held through shared_ptr by both the bus and every
 * line. Waits and delays advance the shared clock in slices of at most 100 ms and run the wait
 * hook before each slice, so other code can act while a line waits.
 */
#include "sim/bus.h"

#include <algorithm>
#include <deque>

namespace sim {

// A null unit makes a silent port. A line's constructor sets open and its destructor clears it, so
// a second open of the port is refused while the first line lives.
struct Bus::Port {
    std::unique_ptr<Unit> unit;
    bool busy = false;
    bool open = false;
};

// Shared with the lines, so that a line outliving its bus stays harmless.
struct Bus::State {
    explicit State(link::VirtualClock& c) : clock(c) {}

    link::VirtualClock& clock;
    std::function<void()> hook;
    bool inHook = false;
    std::map<int, std::shared_ptr<Port>> ports;

    // inHook keeps the hook from running again when the hook itself waits or delays on a line.
    void runHook()
    {
        if (!hook || inHook)
            return;
        inHook = true;
        hook();
        inHook = false;
    }
};

namespace {

// Virtual time passes in slices of at most this, so that the wait hook runs often.
constexpr std::int64_t kSliceMs = 100;

class BusLine final : public link::SerialLine {
  public:
    BusLine(std::shared_ptr<Bus::State> bus, std::shared_ptr<Bus::Port> port, int baud)
        : bus_(std::move(bus)), port_(std::move(port)), baud_(baud)
    {
        port_->open = true;
    }
    ~BusLine() override { port_->open = false; }

    void discardInput() override
    {
        // Whatever the unit has sent counts as received by now.
        incoming_.clear();
    }
    // Written bytes are on the wire at once: nothing waits to be sent.
    void discardOutput() override {}

    void write(std::span<const std::uint8_t> bytes) override
    {
        for (const std::uint8_t b : bytes) {
            // Each byte starts once the previous byte has left, and no earlier than now. At 9600
            // baud, byteUs is (10,000,000 + 9,599) / 9,600 = 1042 µs.
            const std::int64_t start = std::max(nowUs(), lineFreeUs_);
            const std::int64_t atUnit = start + byteUs();
            lineFreeUs_ = atUnit;
            // A byte sent to a lost port, or to one with no unit, still takes its time on the line
            // but gets no response.
            if (lost() || !port_->unit)
                continue;
            const Response r = port_->unit->respond(b, baud_);
            // Responses queue behind the unit's earlier output. Each acknowledgement byte takes
            // one byte time, the reply delay applies only when a reply follows, and then each
            // reply byte takes one byte time.
            std::int64_t t = std::max(atUnit, unitFreeUs_);
            for (const std::uint8_t a : r.ack) {
                t += byteUs();
                incoming_.push_back({t, a});
            }
            if (!r.reply.empty())
                t += std::int64_t(r.replyDelayMs) * 1000;
            for (const std::uint8_t a : r.reply) {
                t += byteUs();
                incoming_.push_back({t, a});
            }
            unitFreeUs_ = t;
        }
    }

    [[nodiscard]] int bytesWaiting() override
    {
        const std::int64_t now = nowUs();
        const auto arrived = std::find_if(incoming_.begin(), incoming_.end(),
                                          [now](const Arrival& a) { return a.atUs > now; });
        return static_cast<int>(arrived - incoming_.begin());
    }

    [[nodiscard]] std::uint8_t readByte() override
    {
        // Returns 0 when no byte has arrived yet, instead of failing.
        if (incoming_.empty() || incoming_.front().atUs > nowUs())
            return 0;
        const std::uint8_t b = incoming_.front().byte;
        incoming_.pop_front();
        return b;
    }

    [[nodiscard]] bool waitForBytes(int count, int timeoutMs) override
    {
        link::VirtualClock& clock = bus_->clock;
        // A negative timeout counts as zero, so the hook runs and the line is checked once before
        // the wait gives up.
        const std::int64_t deadline = clock.nowMs() + std::max(0, timeoutMs);
        for (;;) {
            bus_->runHook();
            // A device that has gone gives up at once, as the production line does.
            if (lost())
                return false;
            if (bytesWaiting() >= count)
                return true;
            const std::int64_t now = clock.nowMs();
            if (now >= deadline)
                return false;
            std::int64_t until = std::min(deadline, now + kSliceMs);
            // When the count-th byte is already queued, the clock stops at its arrival, rounded up
            // to whole ms: 12,300 µs becomes 13 ms. The advance is at least 1 ms so the loop
            // always moves forward.
            if (count > 0 && static_cast<int>(incoming_.size()) >= count) {
                const std::int64_t atUs = incoming_[static_cast<std::size_t>(count - 1)].atUs;
                until = std::min(until, (atUs + 999) / 1000);
            }
            clock.advance(std::max<std::int64_t>(1, until - now));
        }
    }

    void delay(int ms) override
    {
        link::VirtualClock& clock = bus_->clock;
        // Delays advance the clock in the same 100 ms slices, running the hook before each one.
        const std::int64_t deadline = clock.nowMs() + std::max(0, ms);
        for (;;) {
            bus_->runHook();
            const std::int64_t now = clock.nowMs();
            if (now >= deadline)
                return;
            clock.advance(std::min(deadline - now, kSliceMs));
        }
    }

    [[nodiscard]] bool setBaudRate(int baud) override
    {
        // A non-positive rate is refused and the current one kept, so byteUs never divides by zero
        // or a negative rate.
        if (baud <= 0)
            return false;
        baud_ = baud;
        return true;
    }

    [[nodiscard]] bool setXonXoff(bool) override { return true; }

  private:
    struct Arrival {
        std::int64_t atUs;
        std::uint8_t byte;
    };

    [[nodiscard]] std::int64_t nowUs() const { return bus_->clock.nowMs() * 1000; }
    // 8N1: ten bits a byte.
    [[nodiscard]] std::int64_t byteUs() const { return (10'000'000 + baud_ - 1) / baud_; }
    // Latched, as a real port handle stays dead once its device went away.
    [[nodiscard]] bool lost() const override
    {
        // Once the unit reports itself unplugged, the line stays lost even if the unit's report
        // changes later.
        if (port_->unit && port_->unit->unplugged())
            lost_ = true;
        return lost_;
    }

    std::shared_ptr<Bus::State> bus_;
    std::shared_ptr<Bus::Port> port_;
    int baud_;
    std::deque<Arrival> incoming_;
    std::int64_t lineFreeUs_ = 0; // towards the unit
    std::int64_t unitFreeUs_ = 0; // from the unit
    mutable bool lost_ = false;
};

} // namespace

Bus::Bus(link::VirtualClock& clock) : state_(std::make_shared<State>(clock)) {}

Bus::~Bus() = default;

Bus::Port& Bus::port(int comPort)
{
    // A port is created on first use through the map's operator[].
    auto& p = state_->ports[comPort];
    if (!p)
        p = std::make_shared<Port>();
    return *p;
}

Unit& Bus::attach(int comPort, UnitConfig cfg)
{
    Port& p = port(comPort);
    // Replaces any earlier unit. Lines already open share the Port, so they talk to the new unit.
    p.unit = std::make_unique<Unit>(std::move(cfg), state_->clock);
    return *p.unit;
}

Unit* Bus::unit(int comPort)
{
    const auto it = state_->ports.find(comPort);
    return it == state_->ports.end() ? nullptr : it->second->unit.get();
}

void Bus::addSilentPort(int comPort)
{
    // Creates the port if needed and removes its unit, so writes to it go unanswered.
    port(comPort).unit.reset();
}

void Bus::setBusy(int comPort, bool busy)
{
    port(comPort).busy = busy;
}

void Bus::setWaitHook(std::function<void()> hook)
{
    state_->hook = std::move(hook);
}

std::unique_ptr<link::SerialLine> Bus::open(int comPort, int baud, QString* error)
{
    const auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return nullptr;
    };
    // open fails with "port missing" for an unknown port or an unplugged unit, "port busy" for a
    // busy or already open port, and "speed refused" for a non-positive baud. error is filled only
    // when it is given.
    const auto it = state_->ports.find(comPort);
    if (it == state_->ports.end())
        return fail("port missing");
    const std::shared_ptr<Port>& p = it->second;
    if (p->unit && p->unit->unplugged())
        return fail("port missing");
    if (p->busy || p->open)
        return fail("port busy");
    if (baud <= 0)
        return fail("speed refused");
    return std::make_unique<BusLine>(state_, p, baud);
}

} // namespace sim
