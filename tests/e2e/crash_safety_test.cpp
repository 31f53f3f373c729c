// The headless server killed outright (SIGKILL) in the middle of a download, again
// and again, and started again each time: the units' memory still ends up in the
// database exactly once, with running numbers without gaps; also when three lines
// download at the same time.

#include "support/headless_server.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using testsupport::busyUnit;
using testsupport::SimulatedUnit;

constexpr int kKills = 4;
constexpr int kFastPollMs = 10;

class Killed : public testsupport::HeadlessServerTest {
  protected:
    using HeadlessServerTest::HeadlessServerTest;

    std::int64_t storedRows()
    {
        return terminal->scalar(
            "SELECT (SELECT COUNT(*) FROM Records) + (SELECT COUNT(*) FROM Events)");
    }
    bool copiedAll()
    {
        return std::ranges::all_of(units,
                                   [this](const SimulatedUnit& u) { return copiedEverything(u); });
    }

    void killAgainAndAgain()
    {
        for (int round = 0; round < kKills; ++round) {
            ASSERT_NO_FATAL_FAILURE(startServer({}));
            const std::int64_t before = storedRows();
            ASSERT_TRUE(waitFor([&] { return storedRows() > before; }, kFastPollMs))
                << "nothing stored in round " << round << "\n"
                << serverOutput().toStdString();
            // Each round at another moment of the cycle: between half pages, during the
            // pause between cycles, in the middle of a store.
            server.waitForFinished(round * 170 % 500);
            ASSERT_FALSE(copiedAll()) << "the download ended before the kill of round " << round;
            ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
            ASSERT_TRUE(server.waitForFinished(5000));
            serverOutput();
        }

        ASSERT_NO_FATAL_FAILURE(startServer({}));
        ASSERT_TRUE(waitFor([&] { return copiedAll(); }))
            << "the memory was not copied after the last restart\n"
            << serverOutput().toStdString();
        ::kill(static_cast<pid_t>(server.processId()), SIGINT);
        EXPECT_EQ(finish(), 0) << serverOutput().toStdString();

        for (const SimulatedUnit& u : units)
            expectMemoryCopied(u);
    }
};

class CrashSafety : public Killed {
  protected:
    CrashSafety() : Killed({busyUnit()}) {}
};

TEST_F(CrashSafety, KilledAgainAndAgainDuringADownloadLosesAndDuplicatesNothing)
{
    killAgainAndAgain();
}

class CrashSafetyOfLines : public Killed {
  protected:
    CrashSafetyOfLines()
        : Killed({busyUnit(1, "A1000001"), busyUnit(2, "A1000002"), busyUnit(3, "A1000003")})
    {
    }
};

TEST_F(CrashSafetyOfLines, ThreeLinesKilledAgainAndAgainLoseAndDuplicateNothing)
{
    killAgainAndAgain();
}

} // namespace
