#pragma once
// An engine on line with simulated units: a fresh encrypted database, the recording
// face and timers, and the in-process bus on virtual time.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "polling/poller.h"
#include "schedule/engine.h"
#include "sim/bus.h"
#include "sim/unit.h"
#include "store/request_journal.h"
#include "store/systems.h"
#include "support/recording.h"
#include "support/sim_registration.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace testsupport {
namespace link = veltrano::link;

inline const QString kBaseCaption = QStringLiteral("VELTRANO Server plus v1.12");

// Runs `act` once, inside the next wait on a line of the bus (a click or a close
// request that arrives while an exchange waits).
inline void atFirstWait(sim::Bus& bus, std::function<void()> act)
{
    bus.setWaitHook([act = std::move(act)]() mutable {
        if (act)
            std::exchange(act, nullptr)();
    });
}

inline sim::UnitConfig unitConfig(const QString& serial)
{
    sim::UnitConfig cfg;
    cfg.serial = serial;
    return cfg;
}

struct Rig {
    explicit Rig(store::Backend backend = testBackend())
        : bus(clock), t(backend), journal(t.journalPath()), board(face), problems(face),
          poller(t.db, board, face, problems, bus, clock, journal),
          engine({t.db, face, board, problems, timers, poller, clock}, kBaseCaption)
    {
        // The off-line window as start-up leaves it.
        engine.showOffline(true);
    }

    // A unit wired to COMn and registered as in use.
    sim::Unit& addUnit(int comPort, const QString& serial)
    {
        const sim::UnitConfig cfg = unitConfig(serial);
        store::writeRegisteredUnit(t.db, registration(cfg, comPort));
        return bus.attach(comPort, cfg);
    }
    // A unit registered on COMn with nothing attached there (the bus may be told more).
    void registerOnly(int comPort, const QString& serial)
    {
        store::writeRegisteredUnit(t.db, registration(unitConfig(serial), comPort));
    }

    [[nodiscard]] int online(const QString& serial)
    {
        const auto row = store::findRegisteredUnit(t.db, serial);
        return row ? row->online : -1;
    }

    // Fires a timer the way its QTimer would: only when armed.
    void fire(schedule::TimerId id)
    {
        ASSERT_TRUE(timers.isActive(id));
        engine.onTimer(id);
    }
    // The next cycle, as SystemScan would start it once its interval has passed.
    void nextCycle()
    {
        clock.advance(timers.interval(schedule::TimerId::SystemScan));
        fire(schedule::TimerId::SystemScan);
    }

    link::VirtualClock clock;
    sim::Bus bus;
    TestDatabase t;
    store::RequestJournal journal;
    RecordingFace face;
    RecordingTimers timers;
    face::UnitBoard board;
    face::ProblemLog problems;
    polling::Poller poller;
    schedule::Engine engine;
};

} // namespace testsupport
