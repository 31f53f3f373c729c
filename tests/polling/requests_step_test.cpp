// Terminal requests served in a visit against a simulated unit: the commands that
// carry codes, the renames, the replies, and requests holding anything at all.

#include "polling/requests_step.h"

#include "store/change_history.h"
#include "store/names.h"
#include "store/terminal_queues.h"
#include "support/change_history_rows.h"
#include "support/rig.h"
#include "support/rows.h"
#include "support/terminal_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace link = veltrano::link;
}

namespace {

using testsupport::queueRequest;
using testsupport::queueRequestBytes;
using testsupport::requestState;
using testsupport::Rig;

// The serial of the unit every test visits; historyOf-style checks such as expectRecorded and the
// history counts read only this unit's entries.
const QString kUnitA = QStringLiteral("A1000001");
// A second serial, used only to show that a request queued for another unit is left alone.
const QString kUnitB = QStringLiteral("A1000002");

// Names the instances of a table after its cases.
const auto caseName = [](const auto& p) { return std::string(p.param.name); };

// A unit of the given model and version, registered and wired to COM1.
sim::Unit& addUnit(Rig& r, const QString& model, const QString& softver)
{
    // The config starts from the rig's default for kUnitA, so only model and version differ
    // between cases; the command chosen for a code depends on these two.
    sim::UnitConfig cfg = testsupport::unitConfig(kUnitA);
    cfg.model = model;
    cfg.softver = softver;
    // The registration is built from the same config that the simulated unit is attached with, so
    // the stored model and version match what answers on address 1.
    store::writeRegisteredUnit(r.t.db, testsupport::registration(cfg, 1));
    return r.bus.attach(1, cfg);
}

// Sensors 1..3 and mains inputs 1..2 with names.
void addInputs(store::Database& db, const QString& serial)
{
    // Sensors 1 to 3 and mains inputs 1 and 2 exist. The malformed cases name sensor 21 and mains
    // 4 to reach inputs that are not there, and the rename test checks that the inputs it does not
    // rename keep these names.
    for (int n = 1; n <= 3; ++n) {
        testsupport::addSensor(db, serial, n, true, 0, 0);
        ASSERT_TRUE(store::setSensorName(db, serial, n, QStringLiteral("Είσοδος %1").arg(n)));
    }
    for (int n = 1; n <= 2; ++n)
        testsupport::addMainsInput(db, serial, n, QStringLiteral("Τάση %1").arg(n));
}

// The request id is streamed with each expectation, so a failure inside a loop over many requests
// shows which request it was.
void expectCompleted(store::Database& db, std::int64_t id, int reply)
{
    const testsupport::RequestState state = requestState(db, id);
    EXPECT_EQ(state.completed, 1) << "request " << id;
    EXPECT_EQ(state.reply, reply) << "request " << id;
}

// The history's entry of request `id`: who, type, attributes as kept, reply, outcome.
void expectRecorded(store::Database& db, std::int64_t id, std::optional<std::int64_t> type,
                    const QString& attributes, int reply)
{
    // Only the first 100 entries of kUnitA are searched, and only the first entry of the request
    // is checked before returning. If the request has no entry, the loop ends and the failure
    // below is reported.
    for (const store::ChangeEntry& e : store::changesOfUnit(db, kUnitA, 0, 100)) {
        if (e.requestId != id)
            continue;
        EXPECT_EQ(e.kind, store::ChangeKind::TerminalRequest);
        EXPECT_EQ(e.who, QStringLiteral("terminal request %1").arg(id));
        EXPECT_EQ(e.requestType, type) << "request " << id;
        EXPECT_EQ(e.requestAttributes, attributes) << "request " << id;
        EXPECT_EQ(e.requestReply, reply) << "request " << id;
        // Reply 1 is the only reply recorded as Done; every other reply, refusals and exchange
        // failures alike, must be recorded as Failed.
        EXPECT_EQ(e.outcome,
                  reply == 1 ? store::ChangeOutcome::Done : store::ChangeOutcome::Failed);
        // A request entry carries no field changes of its own, even when it renamed something.
        EXPECT_TRUE(e.fields.empty());
        return;
    }
    ADD_FAILURE() << "request " << id << " is not in the history";
}

// One code request per case: model and softver choose the command, code is what the unit receives
// after any cutting, byte10 and byte11 are the frame's flag and number bytes, and reply is the
// completion expected in the queue.
struct CodeCase {
    const char* name;
    const char* model;
    const char* softver;
    int type;
    const char* attributes;
    link::Command command;
    const char* code;
    int byte10;
    int byte11;
    int reply;
};

class CodeRequests : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeRequests, CommandByModelFrameAndReply)
{
    const CodeCase& c = GetParam();
    Rig r;
    sim::Unit& unit = addUnit(r, QString::fromLatin1(c.model), QString::fromLatin1(c.softver));
    const auto id = queueRequest(r.t.db, kUnitA, c.type, QString::fromUtf8(c.attributes));

    r.engine.connect();

    // Exactly one command is expected: a request is sent once, with no retry after a refusal.
    ASSERT_EQ(unit.terminalCommands().size(), 1u);
    const sim::TerminalCommand& sent = unit.terminalCommands()[0];
    EXPECT_EQ(sent.command, link::code(c.command));
    EXPECT_EQ(sent.code, QString::fromLatin1(c.code));
    EXPECT_EQ(sent.byte10, c.byte10);
    EXPECT_EQ(sent.byte11, c.byte11);
    expectCompleted(r.t.db, id, c.reply);
    EXPECT_EQ(r.online(kUnitA), 1);
    // Kept with its reply, without its code: nowhere in the history.
    const QString attributes = QString::fromUtf8(c.attributes);
    // The history keeps the attributes from the first ';' on, so "1234;1;17" is recorded as
    // ";1;17" and ";1" stays ";1". Every case here has a ';'.
    expectRecorded(r.t.db, id, c.type, attributes.mid(attributes.indexOf(u';')), c.reply);
    // The code as the terminal wrote it, and as the unit was sent it.
    for (const QString& code : {attributes.section(u';', 0, 0), QString::fromLatin1(c.code)}) {
        if (!code.isEmpty()) {
            // historyTexts gathers the history's stored texts, so a code found anywhere in them
            // fails the case.
            EXPECT_FALSE(testsupport::historyTexts(r.t.db).contains(code)) << c.attributes;
        }
    }
}

using link::Command;
// Cases traced: "1234;1;17" on VELTRANO-1A 1.12 takes the older command, with byte10 255 for flag
// 1 and byte11 17. A flag of "x" counts as on (255). VELTRANO-1B from 1.15 takes the newer
// command. An empty code still goes to the unit, which refuses it with reply 2.
INSTANTIATE_TEST_SUITE_P(
    Models, CodeRequests,
    ::testing::Values(CodeCase{"newerDigit", "VELTRANO-1C", "1.22", 1, "1234;5",
                               Command::TerminalRequestNewer, "1234", 5, 0, 1},
                      CodeCase{"wrongCodeRefused", "VELTRANO-1C", "1.22", 1, "4321;5",
                               Command::TerminalRequestNewer, "4321", 5, 0, 2},
                      CodeCase{"twelveCharacterCodeCutToEight", "VELTRANO-2E", "1.22", 1,
                               "123456789012;3", Command::TerminalRequestNewer, "12345678", 3, 0,
                               2},
                      CodeCase{"oneBFromVersion115", "VELTRANO-1B", "1.15", 1, "1234;0",
                               Command::TerminalRequestNewer, "1234", 0, 0, 1},
                      CodeCase{"olderFlagAndNumber", "VELTRANO-1A", "1.12", 1, "1234;1;17",
                               Command::TerminalRequestOlder, "1234", 255, 17, 1},
                      CodeCase{"olderFlagOff", "VELTRANO-1", "1.22", 1, "1234;0;200",
                               Command::TerminalRequestOlder, "1234", 0, 200, 1},
                      CodeCase{"flagOff", "VELTRANO-1C", "1.22", 2, "1234;0",
                               Command::TerminalRequest, "1234", 0, 0, 1},
                      CodeCase{"anyOtherFlagIsOn", "VELTRANO-1A", "1.12", 2, "1234;x",
                               Command::TerminalRequest, "1234", 255, 0, 1},
                      CodeCase{"emptyCodeGoesToTheUnit", "VELTRANO-1C", "1.22", 2, ";1",
                               Command::TerminalRequest, "", 255, 0, 2}),
    caseName);

// setUp prepares a fault on the unit before the visit; reply is what the code request must be
// completed with.
struct ExchangeCase {
    const char* name;
    std::function<void(sim::Unit&)> setUp;
    int reply;
};

class CodeExchange : public ::testing::TestWithParam<ExchangeCase> {};

// A failed exchange is only reported in its request: the visit and the requests
// after it go on.
TEST_P(CodeExchange, ReplyTellsWhatTheUnitDidAndTheVisitGoesOn)
{
    const ExchangeCase& c = GetParam();
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    // The fault is set before connect, so it is already active at the visit's first exchange.
    c.setUp(unit);
    const auto code = queueRequest(r.t.db, kUnitA, 1, QStringLiteral("1234;1"));
    // The rename is queued after the code request; its completion and its name in the grid prove
    // that the failed exchange did not end the visit.
    const auto name = queueRequest(r.t.db, kUnitA, 3, QStringLiteral("Αποθήκη"));

    r.engine.connect();

    expectCompleted(r.t.db, code, c.reply);
    expectCompleted(r.t.db, name, 1);
    expectRecorded(r.t.db, code, 1, QStringLiteral(";1"), c.reply);
    expectRecorded(r.t.db, name, 3, QStringLiteral("Αποθήκη"), 1);
    EXPECT_EQ(r.face.gridCell(0, 7), QStringLiteral("Αποθήκη"));
    EXPECT_EQ(r.online(kUnitA), 1);
}

// Faults are tied to this one command code, so the visit's other exchanges, records and names
// included, go through unharmed.
const int kTerminalCommand = link::code(Command::TerminalRequestNewer);

// Replies by result: no answer, bad reply checks after retries and an unsupported command all give
// 3; a programming fault gives 4; an answer of 7 gives 5; an answer of 0 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Results, CodeExchange,
    ::testing::Values(
        ExchangeCase{"noAnswer",
                     [](sim::Unit& u) { u.setFault(sim::Fault::NoAnswer, -1, kTerminalCommand); },
                     3},
        ExchangeCase{
            "failedAfterRetries",
            [](sim::Unit& u) { u.setFault(sim::Fault::BadReplyCheck, -1, kTerminalCommand); }, 3},
        ExchangeCase{"notSupported", [](sim::Unit& u) { u.setUnsupported({kTerminalCommand}); }, 3},
        ExchangeCase{
            "programming",
            [](sim::Unit& u) { u.setFault(sim::Fault::Programming, -1, kTerminalCommand); }, 4},
        ExchangeCase{"otherAnswer", [](sim::Unit& u) { u.config().terminalAnswer = 7; }, 5},
        ExchangeCase{"refused", [](sim::Unit& u) { u.config().terminalAnswer = 0; }, 2}),
    caseName);

TEST(Renames, NamesAreStoredExactlyAndTheTableShowsTheNewSystemName)
{
    Rig r;
    r.addUnit(1, kUnitA);
    addInputs(r.t.db, kUnitA);
    // Quotes and SQL text must reach the store exactly as written, and must come back the same in
    // the history and in the grid.
    const QString systemName = QStringLiteral("Ψυγείο 'Β'\"; DROP TABLE Systems_Info;--");
    const auto system = queueRequest(r.t.db, kUnitA, 3, systemName);
    const auto sensor = queueRequest(r.t.db, kUnitA, 4, QStringLiteral("O'Brien's \"room\";3"));
    // The number " 2 " with spaces still selects mains 2. The name is the part before ';', and the
    // history keeps the attributes whole, spaces included.
    const auto mains = queueRequest(r.t.db, kUnitA, 5, QStringLiteral("Τάση δικτύου; 2 "));

    r.engine.connect();

    for (const auto id : {system, sensor, mains})
        expectCompleted(r.t.db, id, 1);
    expectRecorded(r.t.db, system, 3, systemName, 1);
    expectRecorded(r.t.db, sensor, 4, QStringLiteral("O'Brien's \"room\";3"), 1);
    expectRecorded(r.t.db, mains, 5, QStringLiteral("Τάση δικτύου; 2 "), 1);
    EXPECT_EQ(store::findRegisteredUnit(r.t.db, kUnitA)->name, systemName);
    EXPECT_EQ(r.face.gridCell(0, 7), systemName);
    EXPECT_EQ(testsupport::sensorName(r.t.db, kUnitA, 3), QStringLiteral("O'Brien's \"room\""));
    EXPECT_EQ(testsupport::sensorName(r.t.db, kUnitA, 2), QStringLiteral("Είσοδος 2"));
    EXPECT_EQ(testsupport::mainsName(r.t.db, kUnitA, 2), QStringLiteral("Τάση δικτύου"));
    EXPECT_EQ(testsupport::mainsName(r.t.db, kUnitA, 1), QStringLiteral("Τάση 1"));
    // Only the status's start and end are fixed: the serial, then a record count that may vary,
    // then the three requests served.
    EXPECT_TRUE(r.face.status.startsWith(QStringLiteral("A1000001: ")));
    EXPECT_TRUE(r.face.status.endsWith(QStringLiteral(" records, 3 requests")))
        << r.face.status.toStdString();
    // The inputs' records keep the next cycle at 500 ms; no request may be left open.
    EXPECT_FALSE(store::hasOpenTerminalRequest(r.t.db));
}

TEST(Renames, EmptySystemNameClearsTheName)
{
    Rig r;
    r.addUnit(1, kUnitA);
    ASSERT_TRUE(store::setSystemName(r.t.db, kUnitA, QStringLiteral("Παλιό")));
    // A null QString as attributes must clear the name, not be refused.
    const auto id = queueRequest(r.t.db, kUnitA, 3, QString());

    r.engine.connect();

    expectCompleted(r.t.db, id, 1);
    EXPECT_EQ(store::findRegisteredUnit(r.t.db, kUnitA)->name, QString());
    EXPECT_EQ(r.face.gridCell(0, 7), QString());
}

TEST(Requests, ServedOnceInQueueOrderAndOnlyForTheVisitedUnit)
{
    Rig r;
    r.addUnit(1, kUnitA);
    // Unit B is registered on address 2 with nothing attached, so its visit fails before any
    // request is read.
    r.registerOnly(2, kUnitB); // nothing answers there
    const auto first = queueRequest(r.t.db, kUnitA, 3, QStringLiteral("Πρώτο"));
    const auto second = queueRequest(r.t.db, kUnitA, 3, QStringLiteral("Δεύτερο"));
    const auto other = queueRequest(r.t.db, kUnitB, 3, QStringLiteral("Άλλο"));

    r.engine.connect();
    // The name is changed after the first visit. The second cycle must not carry out the completed
    // requests again, or it would overwrite this name.
    ASSERT_TRUE(store::setSystemName(r.t.db, kUnitA, QStringLiteral("Από τερματικό")));
    r.nextCycle();

    expectCompleted(r.t.db, first, 1);
    expectCompleted(r.t.db, second, 1);
    EXPECT_EQ(store::findRegisteredUnit(r.t.db, kUnitA)->name, QStringLiteral("Από τερματικό"))
        << "a completed request is not carried out again";
    // A unit that does not answer keeps its request open and its name unchanged.
    EXPECT_EQ(requestState(r.t.db, other).completed, 0) << "a unit that does not answer keeps its";
    EXPECT_EQ(store::findRegisteredUnit(r.t.db, kUnitB)->name, QString());
}

// The type is a store::Value so null, text and fractional types can be queued; the attributes are
// raw bytes so invalid UTF-8 can be queued too.
struct MalformedCase {
    const char* name;
    store::Value type;
    QByteArray attributes;
    int reply;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

// Whatever a terminal writes, its request is completed with a defined reply, nothing
// else changes, and the next request is served.
TEST_P(Malformed, CompletedWithADefinedReplyAndNothingElseChanges)
{
    const MalformedCase& c = GetParam();
    // Some of these values cannot be written to a PostgreSQL table at all; those cases are skipped
    // there rather than failed.
    if (testsupport::onPostgres() && !testsupport::queueableOnServer(c.type, c.attributes))
        GTEST_SKIP() << "no terminal can queue this on PostgreSQL";
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    addInputs(r.t.db, kUnitA);
    ASSERT_TRUE(store::setSystemName(r.t.db, kUnitA, QStringLiteral("Ψυγείο")));
    // Every stored name, taken before the request, must be the same afterwards: a refused rename
    // changes nothing.
    const QStringList before = testsupport::allNames(r.t.db);
    const auto id = queueRequestBytes(r.t.db, kUnitA, c.type, c.attributes);
    // The code request queued behind the malformed one must be the only command that reaches the
    // unit.
    const auto next = queueRequest(r.t.db, kUnitA, 1, QStringLiteral("1234;1"));

    r.engine.connect();

    expectCompleted(r.t.db, id, c.reply);
    EXPECT_EQ(testsupport::allNames(r.t.db), before);
    EXPECT_EQ(r.face.gridCell(0, 7), QStringLiteral("Ψυγείο"));
    ASSERT_EQ(unit.terminalCommands().size(), 1u) << "only the next request reaches the unit";
    EXPECT_EQ(unit.terminalCommands()[0].code, QStringLiteral("1234"));
    expectCompleted(r.t.db, next, 1);
    EXPECT_EQ(r.online(kUnitA), 1);
    EXPECT_TRUE(r.face.reports.isEmpty()) << r.face.reports.join('\n').toStdString();
    // Both kept with their replies; no code of either in the history.
    EXPECT_EQ(store::countChangesOfUnit(r.t.db, kUnitA), 2);
    // Offset 1 and count 1 skip the newest entry, leaving the malformed request, which was queued
    // first.
    const store::ChangeEntry first = store::changesOfUnit(r.t.db, kUnitA, 1, 1).at(0);
    EXPECT_EQ(first.requestId, id);
    EXPECT_EQ(first.requestReply, c.reply);
    expectRecorded(r.t.db, next, 1, QStringLiteral(";1"), 1);
    const QString texts = testsupport::historyTexts(r.t.db);
    EXPECT_FALSE(texts.contains(QLatin1String("1234")));
    // The non-Latin-1 code of the codeNotLatin1 case must not be stored either.
    EXPECT_FALSE(texts.contains(QStringLiteral("κωδ1")));
}

// Wraps an integer type, so the cases read type(4) instead of spelling out store::Value.
store::Value type(std::int64_t t)
{
    return store::Value{t};
}

// Attributes that cannot be read or applied give reply 2, overlong numbers and names included. A
// type that is unknown, zero, negative, null, text or fractional gives reply 1 and changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Attributes, Malformed,
    ::testing::Values(MalformedCase{"sensorWithoutSeparator", type(4), "Όνομα", 2},
                      MalformedCase{"sensorNumberAbsent", type(4), "Όνομα;", 2},
                      MalformedCase{"sensorNumberNotNumeric", type(4), "Όνομα;three", 2},
                      MalformedCase{"sensorNumberWithSql", type(4), "Όνομα;3 OR 1=1", 2},
                      MalformedCase{"sensorNumberWithQuote", type(4), "Όνομα;3'", 2},
                      MalformedCase{"sensorDoesNotExist", type(4), "Όνομα;21", 2},
                      MalformedCase{"sensorNumberHuge", type(4), "Όνομα;99999999999999999999", 2},
                      MalformedCase{"mainsDoesNotExist", type(5), "Όνομα;4", 2},
                      MalformedCase{"mainsWithoutSeparator", type(5), "Όνομα", 2},
                      MalformedCase{"codeWithoutSeparator", type(1), "1234", 2},
                      MalformedCase{"codeDigitAbsent", type(1), "1234;", 2},
                      MalformedCase{"codeDigitNotNumeric", type(1), "1234;x", 2},
                      MalformedCase{"codeNotLatin1", type(1), "κωδ1;1", 2},
                      MalformedCase{"flagAbsent", type(2), "1234;", 2},
                      MalformedCase{"systemNameOfThousandsOfCharacters", type(3),
                                    QByteArray(5000, 'A'), 2},
                      MalformedCase{"sensorNameOfThousandsOfCharacters", type(4),
                                    QByteArray(5000, 'A') + ";3", 2},
                      MalformedCase{"controlCharacterInName", type(3), "Ψυγείο\n2", 2},
                      MalformedCase{"nonUtf8SystemName", type(3), "\xC3\x28Name", 2},
                      MalformedCase{"nonUtf8SensorName", type(4),
                                    "N\xFF\xFE"
                                    "ame;3",
                                    2},
                      MalformedCase{"nonUtf8Code", type(1),
                                    "12\xFE"
                                    "4;1",
                                    2},
                      MalformedCase{"unknownType", type(7), "Όνομα;3", 1},
                      MalformedCase{"typeZero", type(0), "", 1},
                      MalformedCase{"typeNegative", type(-4), "Όνομα;3", 1},
                      MalformedCase{"typeNull", store::Value{}, "Όνομα;3", 1},
                      MalformedCase{"typeText", store::Value{QStringLiteral("four")}, "Όνομα;3", 1},
                      MalformedCase{"typeFraction", store::Value{4.5}, "Όνομα;3", 1}),
    caseName);

// A terminal on its own connection queues requests while cycles run: every one is
// served, and no database error reaches the operator.
TEST(RequestsConcurrently, EveryRequestQueuedWhileCyclesRunIsServed)
{
    Rig r;
    r.addUnit(1, kUnitA);
    addInputs(r.t.db, kUnitA);
    r.engine.connect();

    constexpr int kRequests = 150;
    std::atomic<bool> done{false};
    std::vector<std::int64_t> ids;
    // The terminal uses its own connection from another(), as a separate program would. Only this
    // thread appends to ids, and they are read only after join.
    std::thread terminal([&] {
        store::Database db = r.t.another();
        for (int i = 0; i < kRequests; ++i)
            ids.push_back(queueRequest(db, kUnitA, 4 + i % 2,
                                       QStringLiteral("Όνομα %1;%2").arg(i).arg(1 + i % 2)));
        done = true;
    });
    // Cycles run on this thread for as long as requests are still being queued.
    while (!done)
        r.nextCycle();
    terminal.join();
    // One more cycle after join serves requests queued after the last cycle had read the queue.
    r.nextCycle();

    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kRequests));
    for (const auto id : ids)
        expectCompleted(r.t.db, id, 1);
    EXPECT_FALSE(store::hasOpenTerminalRequest(r.t.db));
    // Even i queues type 4 for sensor 1 and odd i type 5 for mains 2. With 150 requests, the last
    // even i is 148 and the last odd i is 149, so serving in queue order leaves "Όνομα 148" and
    // "Όνομα 149".
    EXPECT_EQ(testsupport::sensorName(r.t.db, kUnitA, 1),
              QStringLiteral("Όνομα %1").arg(kRequests - 2));
    EXPECT_EQ(testsupport::mainsName(r.t.db, kUnitA, 2),
              QStringLiteral("Όνομα %1").arg(kRequests - 1));
    EXPECT_TRUE(r.face.reports.isEmpty()) << r.face.reports.join('\n').toStdString();
}

} // namespace
