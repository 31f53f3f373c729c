// The terminals' queues as terminals fill them: pings served once, open requests seen.

#include "store/terminal_queues.h"

#include "support/rows.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

TEST(Pings, OneCallServesEveryWaitingPingAndLeavesServedRows)
{
    testsupport::TestDatabase t;
    for (int i = 0; i < 3; ++i)
        testsupport::addPing(t.db, 0);
    testsupport::addPing(t.db, 1);

    EXPECT_EQ(store::servePings(t.db), 3);
    EXPECT_EQ(testsupport::pingsAt(t.db, 0), 0);
    EXPECT_EQ(testsupport::pingsAt(t.db, 1), 4);
    EXPECT_EQ(store::servePings(t.db), 0) << "a row at 1 is not touched again";
}

TEST(OpenRequests, OnlyRowsNotCompletedCount)
{
    testsupport::TestDatabase t;
    EXPECT_FALSE(store::hasOpenTerminalRequest(t.db));
    testsupport::addRequest(t.db, QStringLiteral("A1000001"), 1);
    EXPECT_FALSE(store::hasOpenTerminalRequest(t.db));
    testsupport::addRequest(t.db, QStringLiteral("A1000001"), 0);
    EXPECT_TRUE(store::hasOpenTerminalRequest(t.db));
}

} // namespace
