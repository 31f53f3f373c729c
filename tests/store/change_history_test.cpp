// The history of changes as the server appends it and terminals read it: an attempt
// and its outcome linked by id, no outcome read as unknown, the blocks byte for
// byte, the limits a report asks for, and a database that refuses to change or remove
// a row of it, whoever asks.

#include "store/change_history.h"

#include "support/change_history_rows.h"
#include "support/qstring_print.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

using store::ChangedField;
using store::ChangeKind;
using store::ChangeOutcome;
using store::InputLimits;

const QString kUnit = QStringLiteral("A1000001");
const QString kOther = QStringLiteral("A1000002");
// A UTC instant in milliseconds; the tests offset from it, so kStart + 31'000 is 31 s later.
constexpr std::int64_t kStart = 1'700'000'000'000;

// A block of every byte value, zero and 0xFF among them, so that nothing is cut short
// or read as text.
QByteArray block(int seed)
{
    // Because 7 is odd, (i * 7 + seed) % 256 takes every value once in each run of 256 bytes, so
    // the 4096 bytes hold each value 16 times. With seed 1, byte 73 is 7 * 73 + 1 = 512, which
    // wraps to 0.
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 256);
    return bytes;
}

store::SettingsWriteAttempt write(const QString& serial, std::int64_t at, double newHigh)
{
    store::SettingsWriteAttempt a;
    a.serial = serial;
    a.who = QStringLiteral("technician");
    a.atUtcMs = at;
    // Seeds 1 and 2 make before and after differ at every byte, so swapping the two blocks would
    // show.
    a.blockBefore = block(1);
    a.blockAfter = block(2);
    // Non-ASCII labels and punctuation in the field texts must read back unchanged. The after
    // value is newHigh to one decimal, "7.5" for 7.5.
    a.fields = {{QStringLiteral("input.1.upper"), QStringLiteral("Αισθητήριο 1 – Μέγιστο Όριο"),
                 QStringLiteral("8.0"), QString::number(newHigh, 'f', 1)},
                {QStringLiteral("phone.2"), QStringLiteral("Τηλέφωνα Ειδοποίησης – 2"),
                 QStringLiteral("—"), QStringLiteral("*******567")}};
    // Input 1 gets a new upper limit; input 2 a contact, unchanged; input 3 its
    // lower limit put out of use and a slower logging rate.
    a.limits = {{1, {8.0, 2.0, 300}, {newHigh, 2.0, 300}},
                {2, {std::nullopt, std::nullopt, 60}, {std::nullopt, std::nullopt, 60}},
                {3, {-18.0, -25.5, 600}, {-18.0, std::nullopt, 900}}};
    return a;
}

TEST(ChangeHistory, AStoredWriteReadsBackWithItsBlocksFieldsAndOutcome)
{
    testsupport::TestDatabase t;
    const store::SettingsWriteAttempt attempt = write(kUnit, kStart, 7.5);
    const std::int64_t id = store::recordSettingsWriteAttempt(t.db, attempt);
    // The outcome is stored apart from the attempt and linked by the returned id; its time is 31 s
    // after the attempt.
    store::recordOutcome(t.db, id, ChangeOutcome::Done, kStart + 31'000);

    ASSERT_EQ(store::countChangesOfUnit(t.db, kUnit), 1);
    const std::vector<store::ChangeEntry> entries = store::changesOfUnit(t.db, kUnit, 0, 10);
    ASSERT_EQ(entries.size(), 1u);
    const store::ChangeEntry& e = entries[0];
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.atUtcMs, kStart);
    EXPECT_EQ(e.serial, kUnit);
    EXPECT_EQ(e.kind, ChangeKind::SettingsWrite);
    EXPECT_EQ(e.who, QStringLiteral("technician"));
    EXPECT_EQ(e.outcome, ChangeOutcome::Done);
    EXPECT_EQ(e.outcomeAtUtcMs, kStart + 31'000);
    EXPECT_EQ(e.fields, attempt.fields);
    // A settings write carries no request id or reply; those belong to terminal requests.
    EXPECT_FALSE(e.requestId);
    EXPECT_FALSE(e.requestReply);

    const auto blocks = store::settingsBlocks(t.db, id);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->before, attempt.blockBefore);
    EXPECT_EQ(blocks->after, attempt.blockAfter);
    // What another connection, a terminal's, reads.
    store::Database terminal = t.another();
    EXPECT_EQ(store::changesOfUnit(terminal, kUnit, 0, 10).at(0).fields, attempt.fields);
    EXPECT_EQ(store::settingsBlocks(terminal, id)->after, attempt.blockAfter);
}

TEST(ChangeHistory, WithoutAnOutcomeAChangeIsUnknownAndOnlyStoredWritesCountForLimits)
{
    testsupport::TestDatabase t;
    // Four attempts a minute apart, ending Done, Failed, with no outcome at all, and Done.
    const std::int64_t stored = store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart, 7.5));
    store::recordOutcome(t.db, stored, ChangeOutcome::Done, kStart + 1000);
    const std::int64_t failed =
        store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart + 60'000, 9.0));
    store::recordOutcome(t.db, failed, ChangeOutcome::Failed, kStart + 61'000);
    // The server stopped while this one was under way.
    const std::int64_t unknown =
        store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart + 120'000, 10.0));
    const std::int64_t again =
        store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart + 180'000, 6.0));
    store::recordOutcome(t.db, again, ChangeOutcome::Done, kStart + 181'000);

    // Entries are listed newest first by attempt time, so the one without an outcome sits second.
    const std::vector<store::ChangeEntry> entries = store::changesOfUnit(t.db, kUnit, 0, 10);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].id, again);
    EXPECT_EQ(entries[1].id, unknown);
    EXPECT_EQ(entries[1].outcome, ChangeOutcome::Unknown);
    // Without an outcome there is no outcome time either.
    EXPECT_FALSE(entries[1].outcomeAtUtcMs);
    EXPECT_EQ(entries[2].outcome, ChangeOutcome::Failed);
    EXPECT_EQ(entries[3].outcome, ChangeOutcome::Done);

    // Input 1: both stored writes, in order; input 2 never changed; input 3 changed
    // its lower limit's use and its logging rate (the second time, from the same
    // values again: the rows hold what each write found).
    const std::vector<store::LimitChange> first = store::limitChanges(t.db, kUnit, 1);
    ASSERT_EQ(first.size(), 2u);
    // The limit change is dated by its outcome at kStart + 1000, not by the attempt at kStart. The
    // Failed write and the one without an outcome leave no limit change.
    EXPECT_EQ(first[0].atUtcMs, kStart + 1000);
    EXPECT_EQ(first[0].highBefore, 8.0);
    EXPECT_EQ(first[0].highAfter, 7.5);
    EXPECT_EQ(first[0].lowBefore, 2.0);
    EXPECT_EQ(first[0].lowAfter, 2.0);
    EXPECT_EQ(first[0].loggingSecondsAfter, 300);
    EXPECT_EQ(first[1].atUtcMs, kStart + 181'000);
    EXPECT_EQ(first[1].highAfter, 6.0);
    // Input 2's before and after values match in every write, so no change is kept for it.
    EXPECT_TRUE(store::limitChanges(t.db, kUnit, 2).empty());
    const std::vector<store::LimitChange> third = store::limitChanges(t.db, kUnit, 3);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].lowBefore, -25.5);
    // A lower limit taken out of use reads back empty, not as zero.
    EXPECT_FALSE(third[0].lowAfter);
    EXPECT_EQ(third[0].loggingSecondsBefore, 600);
    EXPECT_EQ(third[0].loggingSecondsAfter, 900);
    // Limit changes are kept per unit, and the other serial has none.
    EXPECT_TRUE(store::limitChanges(t.db, kOther, 1).empty());
}

TEST(ChangeHistory, ARequestIsKeptWithWhoItsTypeAttributesAndReply)
{
    testsupport::TestDatabase t;
    // The fields are serial, request id, optional type, attributes and attempt time, as the checks
    // below read them back.
    const std::int64_t id = store::recordRequestAttempt(
        t.db, {kUnit, 42, std::int64_t{4}, QStringLiteral("Ψυγείο 'Β';3"), kStart});
    // The last argument is the request's reply, read back as requestReply.
    store::recordOutcome(t.db, id, ChangeOutcome::Done, kStart + 5, 1);
    const std::int64_t untyped =
        store::recordRequestAttempt(t.db, {kUnit, 43, std::nullopt, QString(), kStart + 10});
    store::recordOutcome(t.db, untyped, ChangeOutcome::Withdrawn, kStart + 11);

    const std::vector<store::ChangeEntry> entries = store::changesOfUnit(t.db, kUnit, 0, 10);
    ASSERT_EQ(entries.size(), 2u);
    // entries[1] is the first, older request, since the list is newest first.
    const store::ChangeEntry& named = entries[1];
    EXPECT_EQ(named.kind, ChangeKind::TerminalRequest);
    // A request's who is built from its id, not given by the caller.
    EXPECT_EQ(named.who, QStringLiteral("terminal request 42"));
    EXPECT_EQ(named.requestId, 42);
    EXPECT_EQ(named.requestType, 4);
    EXPECT_EQ(named.requestAttributes, QStringLiteral("Ψυγείο 'Β';3"));
    EXPECT_EQ(named.outcome, ChangeOutcome::Done);
    EXPECT_EQ(named.requestReply, 1);
    EXPECT_TRUE(named.fields.empty());
    // Requests keep no settings blocks, so asking by a request's id finds none.
    EXPECT_FALSE(store::settingsBlocks(t.db, id));
    EXPECT_EQ(entries[0].who, QStringLiteral("terminal request 43"));
    EXPECT_FALSE(entries[0].requestType);
    EXPECT_EQ(entries[0].outcome, ChangeOutcome::Withdrawn);
    EXPECT_FALSE(entries[0].requestReply);
}

TEST(ChangeHistory, PagesOfOneUnitNewestFirst)
{
    testsupport::TestDatabase t;
    std::vector<std::int64_t> ids;
    for (int n = 0; n < 5; ++n) {
        // Each unit gets five requests at the same instants, so the count and the pages below must
        // filter by serial.
        ids.push_back(store::recordRequestAttempt(t.db, {kUnit, n, 3, QString(), kStart + n}));
        (void)store::recordRequestAttempt(t.db, {kOther, n, 3, QString(), kStart + n});
    }
    EXPECT_EQ(store::countChangesOfUnit(t.db, kUnit), 5);
    // Newest first, offset 1 and limit 3: skipping ids[4] leaves ids[3], ids[2] and ids[1].
    const std::vector<store::ChangeEntry> page = store::changesOfUnit(t.db, kUnit, 1, 3);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].id, ids[3]);
    EXPECT_EQ(page[2].id, ids[1]);
    // Offset 4 leaves only ids[0], and limit 0 returns nothing.
    EXPECT_EQ(store::changesOfUnit(t.db, kUnit, 4, 3).size(), 1u);
    EXPECT_TRUE(store::changesOfUnit(t.db, kUnit, 0, 0).empty());
}

TEST(ChangeHistory, AChangeHasOneOutcome)
{
    testsupport::TestDatabase t;
    const std::int64_t id = store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart, 7.5));
    store::recordOutcome(t.db, id, ChangeOutcome::Failed, kStart + 1);
    // A second outcome for the same id is refused, and the first one stays.
    EXPECT_THROW(store::recordOutcome(t.db, id, ChangeOutcome::Done, kStart + 2),
                 store::StoreError);
    EXPECT_EQ(store::changesOfUnit(t.db, kUnit, 0, 1).at(0).outcome, ChangeOutcome::Failed);
}

struct Tampering {
    const char* name;
    const char* sql;
    // Marks statements the file backend cannot run, so they are skipped there.
    bool postgresOnly;
};

class HistoryRefuses : public ::testing::TestWithParam<Tampering> {};

// Neither the server's connection nor a terminal's may change or remove a row.
TEST_P(HistoryRefuses, ToChangeOrRemoveARow)
{
    const Tampering& c = GetParam();
    if (c.postgresOnly && !testsupport::onPostgres())
        GTEST_SKIP() << "the file has no TRUNCATE";
    testsupport::TestDatabase t;
    const std::int64_t id = store::recordSettingsWriteAttempt(t.db, write(kUnit, kStart, 7.5));
    store::recordOutcome(t.db, id, ChangeOutcome::Done, kStart + 1);
    const QStringList rows = testsupport::historyRows(t.db);
    ASSERT_EQ(rows.size(), 5); // the change, its outcome, three inputs

    store::Database terminal = t.another();
    // Both the writing connection and a second one, such as a terminal's, must be refused.
    for (store::Database* db : {&t.db, &terminal}) {
        try {
            db->exec(c.sql);
            ADD_FAILURE() << c.sql << " was let through";
        } catch (const store::StoreError& e) {
            // Whichever statement tried, the refusal must name the history as append-only.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("append-only")))
                << e.what();
        }
    }
    // Row by row, the history is exactly as it was before both attempts.
    EXPECT_EQ(testsupport::historyRows(t.db), rows);
}

// Each Tampering value becomes one test, named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryRefuses,
    ::testing::Values(
        Tampering{"updateChange", "UPDATE Change_History SET Chg_Who = 'someone else'", false},
        Tampering{"deleteChange", "DELETE FROM Change_History", false},
        Tampering{"updateOutcome", "UPDATE Change_Outcomes SET ChgOut_Outcome = 2", false},
        Tampering{"deleteOutcome", "DELETE FROM Change_Outcomes WHERE ChgOut_Outcome = 1", false},
        Tampering{"updateLimits", "UPDATE Change_Limits SET ChgLim_Maxlimitafter = 99", false},
        Tampering{"deleteLimits", "DELETE FROM Change_Limits", false},
        Tampering{"truncate", "TRUNCATE Change_History, Change_Outcomes, Change_Limits", true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
