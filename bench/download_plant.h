#pragma once
// The download as the server runs it, in one process: a simulated unit on the
// in-process bus in virtual time, registered in a fresh database, polled by the
// Poller with every visit step, the next cycle started when the schedule re-arms.
// The database is a keyed file, or with --database CONNINFO a schema of its own in
// that PostgreSQL database, dropped at the end.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "polling/poller.h"
#include "schedule/engine.h"
#include "sim/bus.h"
#include "sim/unit.h"
#include "store/database.h"
#include "store/request_journal.h"
#include "store/schema.h"
#include "store/systems.h"
#include "support/download_rows.h"
#include "support/recording.h"
#include "support/sim_registration.h"
#include "support/simulated_memory.h"
#include "support/test_database.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {
namespace link = veltrano::link;

inline constexpr int kComPort = 1;

// Process CPU time in seconds.
// The middle value of a benchmark's runs (the upper one of an even count).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A unit of 20 inputs with `inputs` of them logging every minute, `historyDays` of
// memory written (30 days fill the 204-page ring), and no events.
inline sim::UnitConfig loggingUnit(int inputs, int historyDays)
{
    sim::UnitConfig cfg;
    cfg.serial = QStringLiteral("A1000001");
    cfg.model = QStringLiteral("VELTRANO-1C");
    cfg.loggingMinutes = 1;
    cfg.eventMinutes = 0;
    cfg.historyDays = historyDays;
    testsupport::useInputs(cfg, inputs);
    return cfg;
}

// The command line of a benchmark: [--database CONNINFO] and numbers.
struct Arguments {
    QString database; // a PostgreSQL database to run on; empty: keyed files
    std::vector<int> numbers;

    // The number at `index`, or `fallback` when it was not given.
    [[nodiscard]] int number(std::size_t index, int fallback) const
    {
        return index < numbers.size() ? numbers[index] : fallback;
    }
};

// False, with the reason on standard error, when --database names a database that
// cannot be reached.
inline bool databaseReachable(const Arguments& args)
{
    if (args.database.isEmpty())
        return true;
    try {
        store::Database::connect(args.database);
        return true;
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

inline Arguments parseArguments(int argc, char** argv)
{
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc)
            args.database = QString::fromLocal8Bit(argv[++i]);
        else
            args.numbers.push_back(std::atoi(argv[i]));
    }
    return args;
}

// The unit's registration: its Systems_Info row and its inputs in use.
inline void registerUnit(store::Database& db, const sim::UnitConfig& cfg)
{
    store::writeRegisteredUnit(db, testsupport::registration(cfg, kComPort));
    for (int n = 1; n <= testsupport::inputsInUse(cfg); ++n)
        testsupport::addTypedSensor(db, cfg.serial, n, 0);
}

struct DrainRun {
    int cycles = 0;
    std::int64_t virtualMs = 0; // from the first cycle's start to the last one's end
    std::int64_t pausesMs = 0;  // between cycles, as the schedule re-armed
    double cpu = 0;             // seconds of this process
    double wall = 0;
    std::vector<std::int64_t> cycleEndsMs; // virtual time from the start to each cycle's end
};

struct DownloadPlant {
    // `database`: a PostgreSQL database; empty: a keyed file.
    DownloadPlant(const sim::UnitConfig& cfg, const QString& database)
        : fresh(database), db(fresh.db), journal(fresh.journalPath()), bus(clock), board(face),
          problems(face), poller(db, board, face, problems, bus, clock, journal)
    {
        registerUnit(db, cfg);
        unit = &bus.attach(kComPort, cfg);
    }

    // Cycles until no records are pending, each started when the schedule re-arms.
    DrainRun drain(int cycleLimit = 100000)
    {
        DrainRun run;
        const double cpu0 = cpuSeconds();
        const double wall0 = wallSeconds();
        const std::int64_t start = clock.nowMs();
        while (run.cycles < cycleLimit) {
            const schedule::CycleResult cycle = poller.runCycle();
            ++run.cycles;
            run.cycleEndsMs.push_back(clock.nowMs() - start);
            if (!cycle.recordsPending)
                break;
            const int pause = schedule::rearmInterval(cycle.startMs, clock.nowMs(), true, false);
            run.pausesMs += pause;
            clock.advance(pause);
        }
        run.virtualMs = clock.nowMs() - start;
        run.cpu = cpuSeconds() - cpu0;
        run.wall = wallSeconds() - wall0;
        return run;
    }

    testsupport::TestDatabase fresh;
    store::Database& db;
    store::RequestJournal journal;
    link::VirtualClock clock;
    sim::Bus bus;
    testsupport::RecordingFace face;
    face::UnitBoard board;
    face::ProblemLog problems;
    polling::Poller poller;
    sim::Unit* unit = nullptr;
};

} // namespace bench
