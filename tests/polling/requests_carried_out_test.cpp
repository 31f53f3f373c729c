// Requests carried out on a unit whose completion could not be stored: the journal
// of requests carried out completes them at the unit's next visit, and the unit is
// never sent a code twice. On PostgreSQL the connection is cut exactly between the
// unit's answer and the completion, as a database across a network loses it.

#include "store/change_history.h"
#include "store/names.h"
#include "store/request_journal.h"
#include "store/terminal_queues.h"
#include "support/rig.h"
#include "support/terminal_requests.h"
#include "support/test_backend.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using testsupport::queueRequest;
using testsupport::requestState;
using testsupport::Rig;

const QString kUnitA = QStringLiteral("A1000001");
constexpr int kCodeType = 1;
constexpr int kSystemNameType = 3;
constexpr int kDone = 1;
constexpr int kRefused = 2;
constexpr std::int64_t kAnsweredAtMs = 1'700'000'000'000;

// The history's entries of request `id`, newest first.
std::vector<store::ChangeEntry> historyOf(store::Database& db, std::int64_t id)
{
    std::vector<store::ChangeEntry> found;
    for (const store::ChangeEntry& e : store::changesOfUnit(db, kUnitA, 0, 100))
        if (e.requestId == id)
            found.push_back(e);
    return found;
}

// The request as a server that stopped after the unit's answer leaves it: its
// attempt in the history and the answer in the journal.
store::JournalEntry answeredEarlier(Rig& r, std::int64_t id, int reply)
{
    const std::int64_t change =
        store::recordRequestAttempt(r.t.db, {kUnitA, id, kCodeType, QStringLiteral(";1"), 0});
    const store::JournalEntry answered{kUnitA, id, change, reply, kAnsweredAtMs};
    r.journal.add(answered);
    return answered;
}

// What became of the request meanwhile, and what its completion from the journal finds.
struct MeanwhileCase {
    const char* name;
    std::function<void(Rig&, const store::JournalEntry&)> meanwhile;
    std::int64_t completed; // TrmReq_Requestcompleted afterwards; -1: no row
    int reply;              // the outcome's reply in the history
};

class AnsweredEarlier : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(AnsweredEarlier, IsCompletedFromTheJournalWithoutAnExchange)
{
    const MeanwhileCase& c = GetParam();
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    const auto id = queueRequest(r.t.db, kUnitA, kCodeType, QStringLiteral("1234;1"));
    const store::JournalEntry answered = answeredEarlier(r, id, kRefused);
    c.meanwhile(r, answered);

    r.engine.connect();

    EXPECT_TRUE(unit.terminalCommands().empty());
    const testsupport::RequestState state = requestState(r.t.db, id);
    EXPECT_EQ(state.completed, c.completed);
    if (c.completed == 1) {
        EXPECT_EQ(state.reply, c.reply);
    }
    const std::vector<store::ChangeEntry> history = historyOf(r.t.db, id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, store::ChangeOutcome::Failed);
    EXPECT_EQ(history[0].requestReply, c.reply);
    EXPECT_EQ(history[0].outcomeAtUtcMs, kAnsweredAtMs);
    EXPECT_TRUE(r.journal.entriesOf(kUnitA).empty());
    EXPECT_FALSE(QFile::exists(r.t.journalPath()));
    EXPECT_TRUE(r.face.reports.isEmpty()) << r.face.reports.join('\n').toStdString();
    EXPECT_EQ(r.online(kUnitA), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, AnsweredEarlier,
    ::testing::Values(
        MeanwhileCase{"stillOpen", [](Rig&, const store::JournalEntry&) {}, 1, kRefused},
        // The unit had the code all the same: its outcome is kept.
        MeanwhileCase{"withdrawn",
                      [](Rig& r, const store::JournalEntry& answered) {
                          r.t.db.prepare("DELETE FROM Terminal_Requests WHERE TrmReq_Id = ?")
                              .bind(1, answered.requestId)
                              .run();
                      },
                      -1, kRefused},
        // The completion committed but its acknowledgement was lost: nothing twice.
        MeanwhileCase{"completedAlready",
                      [](Rig& r, const store::JournalEntry& answered) {
                          ASSERT_TRUE(store::completeRequest(r.t.db, answered.requestId, kRefused));
                          store::recordOutcome(r.t.db, answered.change,
                                               store::ChangeOutcome::Failed, kAnsweredAtMs,
                                               kRefused);
                      },
                      1, kRefused}),
    [](const auto& p) { return std::string(p.param.name); });

// The server's own connection is cut while it works; a terminal's connection reads
// what was stored.
class RequestsWhenTheDatabaseGoes : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!testsupport::onPostgres())
            GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
        r = std::make_unique<Rig>();
        unit = &r->addUnit(1, kUnitA);
        terminal = std::make_unique<store::Database>(r->t.another());
    }

    // Ends the server's session as a database server going away would, and waits
    // until it is gone.
    static void cut(std::int64_t pid)
    {
        store::Database admin = store::Database::connect(testsupport::postgresCluster());
        store::Statement end = admin.prepare("SELECT pg_terminate_backend(?, ?)");
        ASSERT_TRUE(end.bind(1, pid).bind(2, testsupport::kWaitDeadlineMs).step());
        ASSERT_EQ(end.integer(0), 1) << "the session did not end";
    }

    // Cycles, each started as its timer would, until `done` holds; false when it never did.
    template <typename Done> bool cycleUntil(Done done)
    {
        return testsupport::waitUntil(
            [&] {
                r->nextCycle();
                return done();
            },
            100);
    }

    std::unique_ptr<Rig> r;
    sim::Unit* unit = nullptr;
    std::unique_ptr<store::Database> terminal;
};

TEST_F(RequestsWhenTheDatabaseGoes, ACodeTheUnitAnsweredIsSentOnceAndCompletedWithItsReply)
{
    const auto id = queueRequest(*terminal, kUnitA, kCodeType, QStringLiteral("1234;1"));
    const std::int64_t pid = r->t.db.scalar("SELECT pg_backend_pid()");
    // The unit has the code and is answering it: the session goes now.
    r->bus.setWaitHook([this, pid, cutDone = false]() mutable {
        if (!cutDone && unit->terminalCommands().size() == 1) {
            cutDone = true;
            cut(pid);
        }
    });

    r->engine.connect();

    ASSERT_EQ(unit->terminalCommands().size(), 1u);
    EXPECT_EQ(requestState(*terminal, id).completed, 0) << "completed before the cut";
    EXPECT_EQ(store::RequestJournal(r->t.journalPath()).entriesOf(kUnitA).size(), 1u)
        << "the answer is not on the disk";
    EXPECT_FALSE(r->face.reports.isEmpty()) << "the lost database was not reported";

    ASSERT_TRUE(cycleUntil([&] { return requestState(*terminal, id).completed == 1; }));
    EXPECT_EQ(unit->terminalCommands().size(), 1u) << "the code was sent again";
    EXPECT_EQ(requestState(*terminal, id).reply, kDone);
    const std::vector<store::ChangeEntry> history = historyOf(*terminal, id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, store::ChangeOutcome::Done);
    EXPECT_EQ(history[0].requestReply, kDone);
    EXPECT_TRUE(r->journal.entriesOf(kUnitA).empty());
    EXPECT_FALSE(QFile::exists(r->t.journalPath()));
}

TEST_F(RequestsWhenTheDatabaseGoes, ARenameCutBeforeItsCommitIsDoneOnceLater)
{
    const QString name = QStringLiteral("Αποθήκη 2");
    const auto id = queueRequest(*terminal, kUnitA, kSystemNameType, name);
    // The session ends itself at the first completion it writes, inside the rename's
    // transaction: the sequence counts outside every transaction.
    terminal->exec(
        "CREATE SEQUENCE cut_once;"
        "CREATE FUNCTION cut_session() RETURNS trigger AS $$ BEGIN "
        "IF nextval('cut_once') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
        "END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
        "CREATE TRIGGER cut BEFORE UPDATE ON Terminal_Requests "
        "FOR EACH ROW EXECUTE FUNCTION cut_session();");

    r->engine.connect();

    EXPECT_FALSE(r->face.reports.isEmpty()) << "the lost database was not reported";
    EXPECT_EQ(requestState(*terminal, id).completed, 0) << "completed before the cut";
    EXPECT_NE(store::findRegisteredUnit(*terminal, kUnitA)->name, name) << "renamed before the cut";

    ASSERT_TRUE(cycleUntil([&] { return requestState(*terminal, id).completed == 1; }));
    EXPECT_EQ(requestState(*terminal, id).reply, kDone);
    EXPECT_EQ(store::findRegisteredUnit(*terminal, kUnitA)->name, name);
    // The attempt the cut ended stays without an outcome; the one that renamed is done.
    const std::vector<store::ChangeEntry> history = historyOf(*terminal, id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].outcome, store::ChangeOutcome::Done);
    EXPECT_EQ(history[1].outcome, store::ChangeOutcome::Unknown);
    EXPECT_TRUE(unit->terminalCommands().empty());
    EXPECT_FALSE(QFile::exists(r->t.journalPath()));
}

} // namespace
