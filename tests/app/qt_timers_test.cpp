/*
 * Checks app::QtTimers, which arms one-shot timers keyed by a TimerId and a schedule number and
 * passes both to a single handler when a timer fires. Each test makes sure an application object
 * exists, installs a handler that records the ticks, arms timers and then runs a local event loop
 * through runUntil until a tick arrives. The checks cover isActive and interval before and after a
 * timer fires, stopping, re-arming with a new interval, and timers of the same id kept apart by
 * schedule.
 */
#include "app/qt_timers.h"

#include "support/qt_app.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

using schedule::TimerId;

// Runs the event loop until `done` says so, at most a second.
template <typename Done> void runUntil(Done done)
{
    QEventLoop loop;
    QTimer poll;
    // A 1 ms poll checks the condition, and the one-second single shot ends the loop regardless,
    // so a timer that never fires fails the next assertion instead of hanging the test.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(QtTimers, FiresOnceAndReportsItsState)
{
    testsupport::ensureApplication();
    app::QtTimers timers;
    std::vector<TimerId> ticks;
    timers.setHandler([&ticks](TimerId id, int) { ticks.push_back(id); });

    EXPECT_FALSE(timers.isActive(TimerId::PingRequest));
    timers.start(TimerId::PingRequest, 5);
    // Seven seconds is far beyond the one-second wait, so SystemScan is still armed afterwards.
    timers.start(TimerId::SystemScan, 7000);
    EXPECT_TRUE(timers.isActive(TimerId::PingRequest));
    EXPECT_EQ(timers.interval(TimerId::PingRequest), 5);
    EXPECT_EQ(timers.interval(TimerId::SystemScan), 7000);

    runUntil([&] { return !ticks.empty(); });
    ASSERT_EQ(ticks, std::vector<TimerId>{TimerId::PingRequest});
    // One shot: not armed again by itself.
    EXPECT_FALSE(timers.isActive(TimerId::PingRequest));
    EXPECT_TRUE(timers.isActive(TimerId::SystemScan));

    timers.stop(TimerId::SystemScan);
    EXPECT_FALSE(timers.isActive(TimerId::SystemScan));
}

TEST(QtTimers, StoppedTimerDoesNotFireAndRestartReplacesTheInterval)
{
    testsupport::ensureApplication();
    app::QtTimers timers;
    std::vector<TimerId> ticks;
    timers.setHandler([&ticks](TimerId id, int) { ticks.push_back(id); });

    timers.start(TimerId::NewTrmReqCheck, 2);
    timers.stop(TimerId::NewTrmReqCheck);
    timers.start(TimerId::SystemScan, 60000);
    // Re-arming replaces the 60000 ms interval; had the old interval stayed, no tick would arrive
    // within the second.
    timers.start(TimerId::SystemScan, 3);
    runUntil([&] { return !ticks.empty(); });
    EXPECT_EQ(ticks, std::vector<TimerId>{TimerId::SystemScan});
}

TEST(QtTimers, EachScheduleHasTimersOfItsOwn)
{
    testsupport::ensureApplication();
    app::QtTimers timers;
    std::vector<std::pair<TimerId, int>> ticks;
    timers.setHandler([&ticks](TimerId id, int schedule) { ticks.emplace_back(id, schedule); });

    timers.start(TimerId::SystemScan, 2, 60000);
    // Same id, two schedules: only schedule 1, at 3 ms, can fire within the wait.
    timers.start(TimerId::SystemScan, 1, 3);
    EXPECT_EQ(timers.interval(TimerId::SystemScan, 2), 60000);
    EXPECT_FALSE(timers.isActive(TimerId::SystemScan, 0));
    runUntil([&] { return !ticks.empty(); });

    EXPECT_EQ(ticks, (std::vector<std::pair<TimerId, int>>{{TimerId::SystemScan, 1}}));
    EXPECT_TRUE(timers.isActive(TimerId::SystemScan, 2));
    timers.stop(TimerId::SystemScan, 7); // never armed: nothing to do
}

} // namespace
