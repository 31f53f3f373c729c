// The engine with several schedules (a serial line each, on threads of their own):
// each schedule's cycles start, end and are re-armed by themselves; a stop lets each
// one's running or next cycle be the last. The lines here are a stand-in whose
// cycles the test ends by hand, in virtual time.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "schedule/engine.h"
#include "support/recording.h"
#include "support/terminal_requests.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <map>

namespace {
namespace link = veltrano::link;
using schedule::TimerId;

// Cycles that run until the test ends them.
class HeldCycles final : public schedule::Cycles {
  public:
    explicit HeldCycles(int schedules) : schedules_(schedules) {}

    int openSchedules() override { return schedules_; }
    void startCycle(int schedule, std::function<void(const schedule::CycleResult&)> ended) override
    {
        ++started[schedule];
        running[schedule] = std::move(ended);
    }
    void closeLines() override { ++closed; }

    [[nodiscard]] bool isRunning(int schedule) const { return running.count(schedule) > 0; }
    void end(int schedule, schedule::CycleResult result)
    {
        auto ended = std::move(running.at(schedule));
        running.erase(schedule);
        ended(result);
    }

    std::map<int, int> started;
    std::map<int, std::function<void(const schedule::CycleResult&)>> running;
    int closed = 0;

  private:
    int schedules_;
};

struct Schedules {
    explicit Schedules(int lines)
        : cycles(lines), board(face), problems(face),
          engine({t.db, face, board, problems, timers, cycles, clock}, QStringLiteral("VELTRANO"))
    {
        engine.showOffline(true);
    }
    // Ends a schedule's cycle that started at `startMs`, `pending` records or not.
    void end(int schedule, std::int64_t startMs, bool pending = false)
    {
        cycles.end(schedule, {startMs, pending});
    }

    testsupport::TestDatabase t;
    testsupport::RecordingFace face;
    testsupport::RecordingTimers timers;
    link::VirtualClock clock;
    HeldCycles cycles;
    face::UnitBoard board;
    face::ProblemLog problems;
    schedule::Engine engine;
};

TEST(Schedules, EachIsRearmedByItsOwnCycle)
{
    Schedules s(3);
    s.engine.connect();
    ASSERT_TRUE(s.cycles.isRunning(0) && s.cycles.isRunning(1) && s.cycles.isRunning(2));

    // Line 0 still has records to copy; line 1 took 3 s; line 2 is still in its cycle.
    const std::int64_t start = s.clock.nowMs();
    s.clock.advance(3000);
    s.end(0, start, true);
    s.end(1, start);

    EXPECT_EQ(s.timers.interval(TimerId::SystemScan, 0), 500);
    EXPECT_EQ(s.timers.interval(TimerId::SystemScan, 1), 7000);
    EXPECT_TRUE(s.timers.isActive(TimerId::NewTrmReqCheck, 1));
    EXPECT_FALSE(s.timers.isActive(TimerId::SystemScan, 2));
    EXPECT_EQ(s.engine.cyclesRun(), 0) << "line 2 has not finished its first cycle";

    // Line 0's tick starts line 0 alone, while line 2 still runs.
    s.engine.onTimer(TimerId::SystemScan, 0);
    EXPECT_EQ(s.cycles.started[0], 2);
    EXPECT_EQ(s.cycles.started[1], 1);
    // A tick of a schedule in its cycle starts nothing.
    s.engine.onTimer(TimerId::SystemScan, 2);
    EXPECT_EQ(s.cycles.started[2], 1);

    s.end(2, start + 3000);
    EXPECT_EQ(s.engine.cyclesRun(), 1);
    EXPECT_EQ(s.timers.interval(TimerId::SystemScan, 2), 10000);
}

TEST(Schedules, AnOpenRequestStartsTheLinesBetweenCyclesAtOnce)
{
    Schedules s(2);
    s.engine.connect();
    s.end(1, 0);
    testsupport::queueRequest(s.t.db, QStringLiteral("A1"), 3, QStringLiteral("name"));

    s.engine.requestsQueued();

    EXPECT_EQ(s.cycles.started[1], 2) << "between cycles: started now";
    EXPECT_EQ(s.cycles.started[0], 1) << "in its cycle: left to end it";
}

TEST(Schedules, ADisconnectLetsEveryLinesRunningOrNextCycleBeItsLast)
{
    Schedules s(2);
    s.engine.connect();
    s.end(1, 0);
    s.face.answers = {true};
    s.engine.disconnect();

    s.end(0, 0);
    EXPECT_FALSE(s.timers.isActive(TimerId::SystemScan, 0)) << "line 0's cycle was its last";
    EXPECT_EQ(s.cycles.closed, 0) << "line 1 has its next cycle to run";

    s.engine.onTimer(TimerId::SystemScan, 1);
    EXPECT_EQ(s.cycles.started[1], 2);
    s.end(1, 0);

    EXPECT_EQ(s.cycles.closed, 1);
    EXPECT_FALSE(s.engine.linkActive());
    EXPECT_FALSE(s.timers.isActive(TimerId::SystemScan, 1));
    EXPECT_FALSE(s.timers.isActive(TimerId::PingRequest));
    s.engine.onTimer(TimerId::SystemScan, 0);
    EXPECT_EQ(s.cycles.started[0], 1) << "off line a stale tick starts nothing";
}

TEST(Schedules, ASignalEndsTheLinesBetweenCyclesAtOnceAndWaitsForTheRunningOne)
{
    Schedules s(3);
    s.engine.connect();
    s.end(1, 0);
    s.end(2, 0);

    s.engine.requestStopAndExit();
    EXPECT_FALSE(s.timers.isActive(TimerId::SystemScan, 1));
    EXPECT_FALSE(s.timers.isActive(TimerId::SystemScan, 2));
    EXPECT_FALSE(s.face.quitCode.has_value()) << "line 0 is in its cycle";

    s.end(0, 0);
    EXPECT_EQ(s.face.quitCode, 0);
    EXPECT_EQ(s.cycles.closed, 1);
}

TEST(Schedules, TheCycleLimitCountsCyclesEveryLineHasRun)
{
    Schedules s(2);
    s.engine.setCycleLimit(2);
    s.engine.connect();
    s.end(0, 0, true);
    s.engine.onTimer(TimerId::SystemScan, 0);
    s.end(0, 0, true);
    EXPECT_EQ(s.engine.cyclesRun(), 0);
    s.engine.onTimer(TimerId::SystemScan, 0);
    EXPECT_EQ(s.cycles.started[0], 3) << "a quick line does not wait for a slow one";

    s.end(1, 0);
    s.engine.onTimer(TimerId::SystemScan, 1);
    EXPECT_FALSE(s.face.quitCode.has_value());
    s.end(1, 0);

    EXPECT_EQ(s.engine.cyclesRun(), 2);
    EXPECT_FALSE(s.face.quitCode.has_value()) << "line 0's third cycle is still running";
    s.end(0, 0);
    EXPECT_EQ(s.face.quitCode, 0);
}

} // namespace
