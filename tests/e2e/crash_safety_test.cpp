// The headless server killed outright (SIGKILL) in the middle of a download, again
// and again, and started again each time: the unit's memory still ends up in the
// database exactly once, with running numbers without gaps.

#include "support/headless_server.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using testsupport::busyUnit;
using testsupport::SimulatedUnit;

constexpr int kKills = 4;
constexpr int kFastPollMs = 10;

class CrashSafety : public testsupport::HeadlessServerTest {
  protected:
    CrashSafety() : HeadlessServerTest({busyUnit()}) {}

    std::int64_t storedRows()
    {
        return terminal->scalar(
            "SELECT (SELECT COUNT(*) FROM Records) + (SELECT COUNT(*) FROM Events)");
    }
};

TEST_F(CrashSafety, KilledAgainAndAgainDuringADownloadLosesAndDuplicatesNothing)
{
    const SimulatedUnit& u = units.front();
    for (int round = 0; round < kKills; ++round) {
        ASSERT_NO_FATAL_FAILURE(startServer({}));
        const std::int64_t before = storedRows();
        ASSERT_TRUE(waitFor([&] { return storedRows() > before; }, kFastPollMs))
            << "nothing stored in round " << round << "\n"
            << serverOutput().toStdString();
        // Each round at another moment of the cycle: between half pages, during the
        // pause between cycles, in the middle of a store.
        server.waitForFinished(round * 170 % 500);
        ASSERT_FALSE(copiedEverything(u))
            << "the download ended before the kill of round " << round;
        ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
        ASSERT_TRUE(server.waitForFinished(5000));
        serverOutput();
    }

    ASSERT_NO_FATAL_FAILURE(startServer({}));
    ASSERT_TRUE(waitFor([&] { return copiedEverything(u); }))
        << "the unit's memory was not copied after the last restart\n"
        << serverOutput().toStdString();
    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();

    expectMemoryCopied(u);
}

} // namespace
