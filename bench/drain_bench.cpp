// Drain: the time to copy a full 204-page records ring of 20 inputs from a unit,
// against the bound the schedule itself sets: one half page per input and cycle,
// 500 ms between cycles, the half-page exchanges at line speed.
//
//   build/drain_bench [--database CONNINFO] [RUNS] [CYCLES]
//                            (default 3 runs, 20 cycles over the pseudo-terminal)
//
// A whole drain takes some 16 minutes at 115200 bps, so each run measures it twice:
// - in-process, in virtual time: the bus advances the clock by the bytes' time on the
//   wire at the line's speed (10 bits a byte) and the unit's answer time, so the
//   drain's figure is what the server's schedule and visits cost on an ideal line and
//   an infinitely fast host;
// - the first CYCLES cycles of the same drain against veltrano-sim over a
//   pseudo-terminal (the simulator paces its bytes at the line speed), in real time,
//   with the engine's own lines, database and pauses: against the same cycles in
//   virtual time, that is what the host adds (CPU, database, scheduling).
// The whole drain on a real host is then about the first figure times the second.
// With --database the databases are fresh schemas in that PostgreSQL database instead
// of keyed files: the virtual drain is the same, the host's share is not.

#include "download_plant.h"
#include "link/commands.h"
#include "link/geometry.h"
#include "link/port_map.h"
#include "link/send_command.h"
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

constexpr int kInputs = 20;
constexpr int kFullRingDays = 30; // 43200 samples a input, over the ring's 204 * 202
constexpr int kPauseMs = 500;

// Virtual time of one half-page exchange at the unit's line speed.
std::int64_t halfPageExchangeMs(bench::DownloadPlant& plant)
{
    auto line = plant.bus.open(bench::kComPort, plant.unit->config().baud);
    link::CommandFrame frame{};
    frame[0] = link::code(link::Command::ReadHalfPage);
    link::ReplyBuffer reply{};
    const std::int64_t before = plant.clock.nowMs();
    if (link::sendCommand(*line, frame, reply, 6) != link::Result::Ok) {
        std::fprintf(stderr, "the half-page exchange failed\n");
        std::exit(1);
    }
    return plant.clock.nowMs() - before;
}

struct Slice {
    double wall = 0;
    double cpu = 0;
};

// The first `cycles` cycles of the drain over a pseudo-terminal, in real time, from
// the first cycle's start to the last one's end.
Slice ptySlice(const sim::UnitConfig& cfg, int cycles, const QString& database)
{
    testsupport::SimProcess simulator;
    QString error;
    const QString unit = QStringLiteral("com=%1,serial=%2,model=%3,baud=%4,inputs=%5,interval=%6,"
                                        "events=0,history=%7")
                             .arg(bench::kComPort)
                             .arg(cfg.serial, cfg.model)
                             .arg(cfg.baud)
                             .arg(kInputs)
                             .arg(cfg.loggingMinutes)
                             .arg(cfg.historyDays);
    if (!simulator.start(QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim"), {unit}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    testsupport::TestDatabase fresh(database);
    store::Database& db = fresh.db;
    bench::registerUnit(db, cfg);
    link::PortMap map;
    map.setPath(bench::kComPort, simulator.path(bench::kComPort));
    link::QtLineFactory lines(map);
    link::SystemClock clock;
    testsupport::RecordingFace face;
    face::UnitBoard board(face);
    face::ProblemLog problems(face);
    store::RequestJournal journal(fresh.journalPath());
    polling::Poller poller(db, board, face, problems, lines, clock, journal);
    const double cpu0 = bench::cpuSeconds();
    const double wall0 = bench::wallSeconds();
    for (int k = 1; k <= cycles; ++k) {
        const schedule::CycleResult cycle = poller.runCycle();
        if (k < cycles)
            QThread::msleep(static_cast<unsigned long>(schedule::rearmInterval(
                cycle.startMs, clock.nowMs(), cycle.recordsPending, false)));
    }
    return {bench::wallSeconds() - wall0, bench::cpuSeconds() - cpu0};
}

struct Figures {
    double ratio = 0;
    double seconds = 0;
    double bound = 0;
    double halfPages = 0;
    double pauses = 0;
    double others = 0;
    double extraCycles = 0;
    double cpu = 0;
    double hostRatio = 0;
    double sliceRatio = 0;
    double sliceCpuShare = 0;
};

Figures runOnce(int index, int sliceCycles, const QString& database)
{
    bench::DownloadPlant plant(bench::loggingUnit(kInputs, kFullRingDays), database);
    const std::int64_t exchangeMs = halfPageExchangeMs(plant);
    const std::size_t before = plant.unit->commandsReceived().size();
    const bench::DrainRun run = plant.drain();
    const std::vector<int> commands = plant.unit->commandsReceived();
    const auto reads = std::count(commands.begin() + std::ptrdiff_t(before), commands.end(),
                                  int(link::code(link::Command::ReadHalfPage)));
    const std::int64_t perInput = (reads + kInputs - 1) / kInputs;
    const std::int64_t boundMs = perInput * kInputs * exchangeMs + (perInput - 1) * kPauseMs;
    const std::int64_t halfPageMs = reads * exchangeMs;
    Figures f;
    f.seconds = double(run.virtualMs) / 1000;
    f.bound = double(boundMs) / 1000;
    f.ratio = double(run.virtualMs) / double(boundMs);
    f.halfPages = double(halfPageMs) / 1000;
    f.pauses = double(run.pausesMs) / 1000;
    f.others = double(run.virtualMs - run.pausesMs - halfPageMs) / 1000;
    f.extraCycles = double(run.cycles - perInput);
    f.cpu = run.cpu;
    const auto rows = plant.db.scalar("SELECT COUNT(*) FROM Records");
    std::printf("run %d: %lld rows, %d cycles (%lld half pages an input, %lld ms each), "
                "%.1f s against a bound of %.1f s: ratio %.3f\n"
                "        half-page exchanges %.1f s, pauses %.1f s, other exchanges %.1f s; "
                "CPU %.2f s (wall %.2f s)\n",
                index, static_cast<long long>(rows), run.cycles, static_cast<long long>(perInput),
                static_cast<long long>(exchangeMs), f.seconds, f.bound, f.ratio, f.halfPages,
                f.pauses, f.others, run.cpu, run.wall);
    const Slice slice = ptySlice(plant.unit->config(), sliceCycles, database);
    const double virtualSlice =
        double(run.cycleEndsMs[static_cast<std::size_t>(sliceCycles - 1)]) / 1000;
    const double boundSlice =
        double(sliceCycles * kInputs * exchangeMs + (sliceCycles - 1) * kPauseMs) / 1000;
    f.hostRatio = slice.wall / virtualSlice;
    f.sliceRatio = slice.wall / boundSlice;
    f.sliceCpuShare = slice.cpu / slice.wall;
    std::printf("        pseudo-terminal: %d cycles in %.2f s (virtual %.2f s: host ratio %.3f; "
                "bound %.2f s: ratio %.3f), CPU %.2f s = %.1f%% of a core\n",
                sliceCycles, slice.wall, virtualSlice, f.hostRatio, boundSlice, f.sliceRatio,
                slice.cpu, 100 * f.sliceCpuShare);
    std::fflush(stdout);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments args = bench::parseArguments(argc, argv);
    if (!bench::databaseReachable(args))
        return 1;
    const int runs = std::max(1, args.number(0, 3));
    const int sliceCycles = std::clamp(args.number(1, 20), 2, 400);
    if (!args.database.isEmpty())
        std::printf("on PostgreSQL\n");
    std::vector<Figures> all;
    for (int i = 1; i <= runs; ++i)
        all.push_back(runOnce(i, sliceCycles, args.database));
    const auto med = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : all)
            v.push_back(f.*field);
        return bench::median(v);
    };
    std::printf("median of %d: drain %.1f s, bound %.1f s, ratio %.3f (goal <= 1.05); "
                "of the drain: half pages %.1f s, pauses %.1f s, other exchanges %.1f s, "
                "%.0f cycles beyond the bound's; CPU %.2f s\n",
                runs, med(&Figures::seconds), med(&Figures::bound), med(&Figures::ratio),
                med(&Figures::halfPages), med(&Figures::pauses), med(&Figures::others),
                med(&Figures::extraCycles), med(&Figures::cpu));
    std::printf("median of %d: first %d cycles over a pseudo-terminal: %.3f times their virtual "
                "time, %.3f times their bound, %.1f%% of a core; whole drain on this host "
                "about %.0f s, %.3f times the bound\n",
                runs, sliceCycles, med(&Figures::hostRatio), med(&Figures::sliceRatio),
                100 * med(&Figures::sliceCpuShare),
                med(&Figures::seconds) * med(&Figures::hostRatio),
                med(&Figures::ratio) * med(&Figures::hostRatio));
    return 0;
}
