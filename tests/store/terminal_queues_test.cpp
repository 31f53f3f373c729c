// The terminals' queues as terminals fill them: pings served once, open requests seen,
// read and completed; and the terminal's own side: queueing, reading the answer back,
// taking a ping back.

#include "store/terminal_queues.h"

#include "store/schema.h"
#include "support/rows.h"
#include "support/terminal_requests.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

// Three pings are waiting at 0 and one is already at 1. One call moves all three to 1 and counts
// only them, so 4 rows end at 1, and a second call finds nothing to serve.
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

// With an empty queue, or with only a row added with 1, nothing is open. A single row added with 0
// is enough to make a request open.
TEST(OpenRequests, OnlyRowsNotCompletedCount)
{
    testsupport::TestDatabase t;
    EXPECT_FALSE(store::hasOpenTerminalRequest(t.db));
    testsupport::addRequest(t.db, QStringLiteral("A1000001"), 1);
    EXPECT_FALSE(store::hasOpenTerminalRequest(t.db));
    testsupport::addRequest(t.db, QStringLiteral("A1000001"), 0);
    EXPECT_TRUE(store::hasOpenTerminalRequest(t.db));
}

TEST(OpenRequests, OfOneUnitInQueueOrderAsTheTerminalWroteThem)
{
    // On PostgreSQL the rows below cannot be written at all, so the test only runs on the file
    // backend.
    if (testsupport::onPostgres())
        GTEST_SKIP() << "the server's typed columns refuse a word as a type and bytes that are "
                        "not UTF-8";
    testsupport::TestDatabase t;
    const QString unit = QStringLiteral("A1000001");
    // Seven rows go in. The other unit's row and the completed row are left out, and the remaining
    // five come back in insertion order.
    const auto first = testsupport::queueRequest(t.db, unit, 4, QStringLiteral("Θάλαμος;3"));
    testsupport::queueRequest(t.db, QStringLiteral("A1000002"), 3, QStringLiteral("Άλλη"));
    testsupport::addRequest(t.db, unit, 1);
    // Rows written as raw bytes with a missing type, a type stored as the text "3", and a type
    // stored as a word.
    const auto untyped = testsupport::queueRequestBytes(t.db, unit, store::Value{}, "x");
    const auto textType =
        testsupport::queueRequestBytes(t.db, unit, store::Value{QStringLiteral("3")}, "y");
    const auto wordType =
        testsupport::queueRequestBytes(t.db, unit, store::Value{QStringLiteral("three")}, "");
    // No attributes column is given, so the row's attributes are NULL. lastInsertRowId() is read
    // right after the insert to get this row's id.
    t.db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype)"
                 " VALUES (?, 3)")
        .bind(1, unit)
        .run();
    const auto nullAttributes = t.db.lastInsertRowId();

    const std::vector<store::TerminalRequest> open = store::openRequests(t.db, unit);

    ASSERT_EQ(open.size(), 5u);
    EXPECT_EQ(open[0].TrmReq_Id, first);
    EXPECT_EQ(open[0].TrmReq_Requesttype, 4);
    EXPECT_EQ(open[0].TrmReq_Attributes, QStringLiteral("Θάλαμος;3"));
    EXPECT_EQ(open[1].TrmReq_Id, untyped);
    // A missing type reads as no value rather than as 0.
    EXPECT_EQ(open[1].TrmReq_Requesttype, std::nullopt);
    EXPECT_EQ(open[2].TrmReq_Id, textType);
    EXPECT_EQ(open[2].TrmReq_Requesttype, 3) << "the column keeps a number written as text";
    EXPECT_EQ(open[3].TrmReq_Id, wordType);
    // Text that is not a number also reads as no value.
    EXPECT_EQ(open[3].TrmReq_Requesttype, std::nullopt);
    EXPECT_EQ(open[4].TrmReq_Id, nullAttributes);
    // NULL attributes read as a null QString.
    EXPECT_EQ(open[4].TrmReq_Attributes, QString());
}

// The second queued request is deleted before any reply, standing for a request its terminal took
// back.
TEST(CompleteRequest, WritesTheReplyOnceAndNeverToAWithdrawnRequest)
{
    testsupport::TestDatabase t;
    const QString unit = QStringLiteral("A1000001");
    const auto id = testsupport::queueRequest(t.db, unit, 3, QStringLiteral("Όνομα"));
    const auto withdrawn = testsupport::queueRequest(t.db, unit, 3, QStringLiteral("Όνομα"));
    t.db.prepare("DELETE FROM Terminal_Requests WHERE TrmReq_Id = ?").bind(1, withdrawn).run();

    // The first completion succeeds. The second call on the same id returns false and does not
    // overwrite the reply, which stays 4 as checked below.
    EXPECT_TRUE(store::completeRequest(t.db, id, 4));
    EXPECT_FALSE(store::completeRequest(t.db, id, 1)) << "served already";
    // An id whose row is gone returns false and creates no row.
    EXPECT_FALSE(store::completeRequest(t.db, withdrawn, 1));

    const testsupport::RequestState state = testsupport::requestState(t.db, id);
    EXPECT_EQ(state.completed, 1);
    EXPECT_EQ(state.reply, 4);
    EXPECT_TRUE(store::openRequests(t.db, unit).empty());
    // The helper reports -1 for a request whose row no longer exists.
    EXPECT_EQ(testsupport::requestState(t.db, withdrawn).completed, -1);
}

const QString kUnit = QStringLiteral("A1000001");

// The terminal uses a second connection from t.another(), while the server side uses t.db. Each
// side sees only what the other has committed.
TEST(TerminalQueue, ARequestQueuedByATerminalIsServedAndReadBackWithItsReply)
{
    testsupport::TestDatabase t;
    store::Database terminal = t.another();
    const std::int64_t id =
        store::queueTerminalRequest(terminal, kUnit, 3, QStringLiteral("Θάλαμος"));
    const std::int64_t next = store::queueTerminalRequest(terminal, kUnit, 4, QString());
    // Ids grow in queueing order, which is the order the server later serves them.
    EXPECT_GT(next, id);

    const std::optional<store::TerminalRequestState> waiting =
        store::terminalRequestState(terminal, id);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->serial, kUnit);
    EXPECT_EQ(waiting->type, 3);
    EXPECT_FALSE(waiting->completed);
    // An unanswered request has no reply yet, not a reply of 0.
    EXPECT_EQ(waiting->reply, std::nullopt);

    const std::vector<store::TerminalRequest> open = store::openRequests(t.db, kUnit);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].TrmReq_Id, id);
    EXPECT_EQ(open[0].TrmReq_Attributes, QStringLiteral("Θάλαμος"));
    // The server completes only the first request, so the second one stays open.
    ASSERT_TRUE(store::completeRequest(t.db, id, 4));

    const std::optional<store::TerminalRequestState> answered =
        store::terminalRequestState(terminal, id);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->completed);
    EXPECT_EQ(answered->reply, 4);
    EXPECT_FALSE(store::terminalRequestState(terminal, next)->completed);
    // An id that was never queued gives nullopt. After emptyLiveTables the answered request gives
    // nullopt as well.
    EXPECT_EQ(store::terminalRequestState(terminal, next + 1), std::nullopt);
    store::emptyLiveTables(t.db);
    EXPECT_EQ(store::terminalRequestState(terminal, id), std::nullopt)
        << "a server's start empties it";
}

// A row written with nothing but a NULL serial still reads back. Each missing column maps to an
// empty serial, no type, not completed and no reply.
TEST(TerminalQueue, ARequestStateReadsWhateverATerminalWrote)
{
    testsupport::TestDatabase t;
    t.db.exec("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber) VALUES (NULL)");
    const std::int64_t id = t.db.lastInsertRowId();

    const std::optional<store::TerminalRequestState> state = store::terminalRequestState(t.db, id);

    ASSERT_TRUE(state);
    EXPECT_EQ(state->serial, QString());
    EXPECT_EQ(state->type, std::nullopt);
    EXPECT_FALSE(state->completed);
    EXPECT_EQ(state->reply, std::nullopt);
}

// Two pings from the same terminal get different ids. A waiting ping reads false, a served ping
// reads true, and a ping whose row is gone reads nullopt.
TEST(TerminalQueue, APingIsServedOnceThenTakenBackByItsTerminal)
{
    testsupport::TestDatabase t;
    store::Database terminal = t.another();
    const std::int64_t ping = store::queueTerminalPing(terminal);
    const std::int64_t other = store::queueTerminalPing(terminal);
    EXPECT_NE(ping, other);
    EXPECT_EQ(store::terminalPingServed(terminal, ping), false);

    EXPECT_EQ(store::servePings(t.db), 2);
    EXPECT_EQ(store::terminalPingServed(terminal, ping), true);

    // Removal deletes only the row with this id; the other served ping stays at 1.
    store::removeTerminalPing(terminal, ping);
    EXPECT_EQ(store::terminalPingServed(terminal, ping), std::nullopt);
    EXPECT_EQ(store::terminalPingServed(terminal, other), true) << "only its own row goes";
    EXPECT_EQ(testsupport::pingsAt(t.db, 1), 1);
    // Removing a row that is already gone is expected to do nothing and to throw nothing.
    store::removeTerminalPing(terminal, ping); // gone already: nothing to do
    store::emptyLiveTables(t.db);
    EXPECT_EQ(store::terminalPingServed(terminal, other), std::nullopt);
}

} // namespace
