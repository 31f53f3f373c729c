#include "link/unit_commands.h"
#include "polling/records_step.h"
#include "schedule/engine.h"
#include "support/failing_writes.h"

#include "support/rig.h"
#include "support/rows.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using schedule::TimerId;
using testsupport::Rig;
namespace text = face::text;

const QString kUnitA = QStringLiteral("A1000001");
const QString kUnitB = QStringLiteral("A1000002");

// A visit step that talks to the unit (the identity command), so that a visit
// leaves a trace in the unit's received commands.
polling::VisitStep talkStep()
{
    return {QStringLiteral("talk"),
            [](polling::VisitContext& c) { return link::readIdentity(c.line).result; }, true};
}

// A visit step that lets virtual time pass.
polling::VisitStep slowStep(link::VirtualClock& clock, std::int64_t ms)
{
    return {QStringLiteral("slow"),
            [&clock, ms](polling::VisitContext&) {
                clock.advance(ms);
                return link::Result::Ok;
            },
            true};
}

// A visit step that finds records still to copy, as the records step does when a
// file is more than one half page ahead.
polling::VisitStep pendingRecordsStep()
{
    return {QStringLiteral("pending records"),
            [](polling::VisitContext& c) {
                c.facts.recordsPending = true;
                return link::Result::Ok;
            },
            true};
}

int count(const std::vector<int>& commands, int code)
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), code));
}

TEST(Connect, RunsTheFirstCycleAndIdentifiesEveryUnit)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.addUnit(2, kUnitB);

    r.engine.connect();

    EXPECT_EQ(r.face.connectText, text::kDisconnect);
    EXPECT_EQ(r.face.caption, testsupport::kBaseCaption + QStringLiteral(" / Σε σύνδεση"));
    EXPECT_FALSE(r.face.detectShown);
    EXPECT_FALSE(r.face.changeSettingsOn);
    EXPECT_TRUE(r.engine.linkActive());
    EXPECT_FALSE(r.engine.stopRequested());
    EXPECT_EQ(r.engine.cyclesRun(), 1);
    EXPECT_TRUE(r.timers.isActive(TimerId::PingRequest));
    EXPECT_EQ(r.timers.interval(TimerId::PingRequest), 1000);

    ASSERT_EQ(r.face.gridRowCount(), 2);
    EXPECT_EQ(r.face.grid[0],
              QStringList({kUnitA, "VELTRANO-1C", "1.22", "1.0", "1", "115200", "1", "", "ΝΑΙ"}));
    EXPECT_EQ(r.face.gridCell(1, 0), kUnitB);
    EXPECT_EQ(r.face.gridCell(1, 4), QStringLiteral("2"));
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOnline);
    EXPECT_EQ(r.online(kUnitA), 1);
    EXPECT_EQ(r.online(kUnitB), 1);
    EXPECT_TRUE(r.poller.identified(0));
    EXPECT_TRUE(r.face.reports.isEmpty()) << r.face.reports.join('\n').toStdString();

    // A terminal's own connection sees the state without waiting for the server.
    store::Database terminal = r.t.another();
    EXPECT_EQ(store::findRegisteredUnit(terminal, kUnitA)->online, 1);
}

TEST(Connect, UnitAnsweringWithAnotherSerialIsLeftAloneForTheWholeConnection)
{
    Rig r;
    sim::Unit& good = r.addUnit(1, kUnitA);
    sim::Unit& other = r.addUnit(2, kUnitB);
    other.setReportedSerial(QStringLiteral("Z9999999"));
    r.poller.setSteps({talkStep()});

    r.engine.connect();
    r.nextCycle();
    r.nextCycle();

    EXPECT_EQ(r.online(kUnitB), 0);
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOffline);
    EXPECT_EQ(other.commandsReceived(), std::vector<int>({7})) << "only the identity check";
    EXPECT_EQ(r.face.reports,
              QStringList{QStringLiteral(
                              "Στη θύρα COM2 απαντά σύστημα με αριθμό σειράς Z9999999 αντί για %1")
                              .arg(kUnitB)})
        << "told once, not every cycle";
    EXPECT_EQ(count(good.commandsReceived(), 7), 4) << "identity, then one visit per cycle";
    EXPECT_EQ(r.online(kUnitA), 1);

    // A new connection checks again.
    other.setReportedSerial(kUnitB);
    r.engine.disconnect();
    r.nextCycle(); // the disconnect takes effect at the end of a cycle
    ASSERT_FALSE(r.engine.linkActive());
    r.engine.connect();
    EXPECT_EQ(r.online(kUnitB), 1);
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOnline);
}

TEST(Connect, EachCommandActsOnlyInItsOwnState)
{
    Rig r;
    r.addUnit(1, kUnitA);

    r.engine.disconnect();
    EXPECT_TRUE(r.face.questions.empty()) << "off line there is nothing to disconnect";
    EXPECT_FALSE(r.engine.linkActive());

    r.engine.connect();
    r.engine.connect();
    EXPECT_EQ(r.engine.cyclesRun(), 1) << "on line a second connect starts nothing";
    EXPECT_TRUE(r.face.questions.empty());
    EXPECT_TRUE(r.engine.connected());
}

TEST(Disconnect, NoLeavesEverythingAsItWas)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    const auto timersBefore = r.timers.starts.size();
    const QString captionBefore = r.face.caption;
    const QString statusBefore = r.face.status;

    r.face.answers = {false};
    r.engine.disconnect();

    ASSERT_EQ(r.face.questions.size(), 1u);
    EXPECT_EQ(r.face.questions[0].title, QStringLiteral("VELTRANO Server plus"));
    EXPECT_EQ(r.face.questions[0].text,
              QStringLiteral("Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;"));
    EXPECT_EQ(r.face.questions[0].icon, face::Icon::Warning);
    EXPECT_EQ(r.face.caption, captionBefore);
    EXPECT_EQ(r.face.status, statusBefore);
    EXPECT_TRUE(r.face.connectOn);
    EXPECT_FALSE(r.engine.stopRequested());
    EXPECT_EQ(r.timers.starts.size(), timersBefore);
}

TEST(Disconnect, YesWaitsForTheNextCycleInFullThenRunsTheStopSequence)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    r.addUnit(2, kUnitB);
    r.poller.setSteps({talkStep()});
    r.engine.connect();

    r.face.answers = {true};
    r.engine.disconnect();

    // At once: the texts and the flag; the link stays until the cycle ends.
    EXPECT_EQ(r.face.status, QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε"));
    EXPECT_EQ(r.face.caption, testsupport::kBaseCaption);
    EXPECT_TRUE(r.engine.stopRequested());
    EXPECT_FALSE(r.face.connectOn);
    EXPECT_TRUE(r.engine.linkActive());
    EXPECT_EQ(r.face.connectText, text::kDisconnect);

    const int visitsBefore = count(unit.commandsReceived(), 7);
    r.nextCycle();

    EXPECT_EQ(count(unit.commandsReceived(), 7), visitsBefore + 1) << "the cycle ran in full";
    EXPECT_FALSE(r.timers.isActive(TimerId::PingRequest));
    EXPECT_FALSE(r.timers.isActive(TimerId::SystemScan));
    EXPECT_FALSE(r.timers.isActive(TimerId::NewTrmReqCheck));
    EXPECT_EQ(r.online(kUnitA), 0);
    EXPECT_EQ(r.online(kUnitB), 0);
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOffline);
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOffline);
    EXPECT_EQ(r.face.status, QString());
    EXPECT_TRUE(r.face.changeSettingsOn);
    EXPECT_EQ(r.face.connectText, QStringLiteral("Σύνδεση"));
    EXPECT_TRUE(r.face.connectOn);
    EXPECT_TRUE(r.face.detectShown);
    EXPECT_FALSE(r.engine.linkActive());
    EXPECT_FALSE(r.face.quitCode.has_value());

    // Off line the lines are closed: nothing reaches the unit any more.
    const auto received = unit.commandsReceived().size();
    r.engine.onTimer(TimerId::SystemScan);
    EXPECT_EQ(unit.commandsReceived().size(), received);
}

TEST(Disconnect, ConfirmedInTheMiddleOfACycleEndsAfterThatCycle)
{
    Rig r;
    r.addUnit(1, kUnitA);
    sim::Unit& second = r.addUnit(2, kUnitB);
    r.poller.setSteps({talkStep()});
    r.engine.connect();

    bool clicked = false;
    r.bus.setWaitHook([&] {
        if (!clicked) {
            clicked = true;
            r.engine.disconnect();
        }
    });
    const int secondBefore = count(second.commandsReceived(), 7);
    r.nextCycle();

    EXPECT_TRUE(clicked);
    EXPECT_EQ(count(second.commandsReceived(), 7), secondBefore + 1)
        << "the units after the click were still visited";
    EXPECT_FALSE(r.engine.linkActive());
    EXPECT_EQ(r.face.connectText, text::kConnect);
    EXPECT_EQ(r.engine.cyclesRun(), 2);
    EXPECT_EQ(r.online(kUnitA), 0);
}

TEST(Exit, OffLineEndsAtOnceWithTheDatabaseClosed)
{
    Rig r;
    bool openAtQuit = true;
    r.face.onQuit = [&] { openAtQuit = r.t.db.isOpen(); };

    EXPECT_TRUE(r.engine.exitDecision());
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_FALSE(openAtQuit);
}

TEST(Exit, OnLineBetweenCyclesWaitsForTheNextCycle)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();

    EXPECT_FALSE(r.engine.exitDecision());
    EXPECT_EQ(r.face.status, QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
    EXPECT_TRUE(r.engine.exitRequested());
    EXPECT_FALSE(r.face.connectOn);
    EXPECT_FALSE(r.face.quitCode.has_value());
    EXPECT_TRUE(r.t.db.isOpen());

    // The button stays disabled: a click cannot bring the connection back.
    r.engine.toggleConnection();
    EXPECT_TRUE(r.engine.exitRequested());

    int onlineAtQuit = -1;
    r.face.onQuit = [&] {
        EXPECT_FALSE(r.t.db.isOpen());
        onlineAtQuit = 0;
    };
    r.nextCycle();
    EXPECT_EQ(r.engine.cyclesRun(), 2);
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_EQ(onlineAtQuit, 0);
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOffline);
    EXPECT_FALSE(r.timers.isActive(TimerId::PingRequest));
    EXPECT_TRUE(r.engine.exitDecision()) << "a later close of the window just closes";
}

TEST(Exit, RequestedInTheMiddleOfACycleEndsAfterThatCycle)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.addUnit(2, kUnitB);
    r.poller.setSteps({talkStep()});
    r.engine.connect();

    std::optional<bool> decision;
    r.bus.setWaitHook([&] {
        if (!decision)
            decision = r.engine.exitDecision();
    });
    r.nextCycle();

    ASSERT_TRUE(decision.has_value());
    EXPECT_FALSE(*decision);
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_FALSE(r.t.db.isOpen());
}

TEST(StopAndExit, OffLineEndsAtOnce)
{
    Rig r;
    r.engine.requestStopAndExit();
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_FALSE(r.t.db.isOpen());
}

TEST(StopAndExit, BetweenCyclesStopsNowAndEnds)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    store::Database terminal = r.t.another();

    r.engine.requestStopAndExit();

    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_EQ(r.engine.cyclesRun(), 1);
    EXPECT_FALSE(r.t.db.isOpen());
    EXPECT_EQ(store::findRegisteredUnit(terminal, kUnitA)->online, 0);
    EXPECT_FALSE(r.timers.isActive(TimerId::SystemScan));
    EXPECT_FALSE(r.timers.isActive(TimerId::PingRequest));
}

TEST(StopAndExit, DuringACycleEndsAfterIt)
{
    Rig r;
    r.addUnit(1, kUnitA);
    sim::Unit& second = r.addUnit(2, kUnitB);
    r.poller.setSteps({talkStep()});
    r.engine.connect();
    bool signalled = false;
    r.bus.setWaitHook([&] {
        if (!signalled) {
            signalled = true;
            r.engine.requestStopAndExit();
            EXPECT_FALSE(r.face.quitCode.has_value()) << "not in the middle of the cycle";
        }
    });
    const int secondBefore = count(second.commandsReceived(), 7);
    r.nextCycle();
    EXPECT_TRUE(signalled);
    EXPECT_EQ(count(second.commandsReceived(), 7), secondBefore + 1) << "the cycle ran in full";
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_FALSE(r.t.db.isOpen());
}

TEST(CycleLimit, EndsAfterTheLastCycle)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.setCycleLimit(3);
    store::Database terminal = r.t.another();

    r.engine.connect();
    r.nextCycle();
    EXPECT_FALSE(r.face.quitCode.has_value());
    r.nextCycle();

    EXPECT_EQ(r.engine.cyclesRun(), 3);
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_FALSE(r.t.db.isOpen());
    EXPECT_EQ(store::findRegisteredUnit(terminal, kUnitA)->online, 0);
    EXPECT_FALSE(r.timers.isActive(TimerId::SystemScan));
}

TEST(Pings, OneTickServesEveryWaitingPing)
{
    Rig r;
    r.addUnit(1, kUnitA);
    for (int i = 0; i < 3; ++i)
        testsupport::addPing(r.t.db, 0);
    testsupport::addPing(r.t.db, 1);

    // Off line nothing answers them.
    r.engine.onTimer(TimerId::PingRequest);
    EXPECT_EQ(testsupport::pingsAt(r.t.db, 0), 3);

    r.engine.connect();
    r.fire(TimerId::PingRequest);
    EXPECT_EQ(testsupport::pingsAt(r.t.db, 0), 0);
    EXPECT_EQ(testsupport::pingsAt(r.t.db, 1), 4);
    EXPECT_TRUE(r.timers.isActive(TimerId::PingRequest));
    EXPECT_EQ(r.timers.interval(TimerId::PingRequest), 1000);
}

TEST(Queued, AnAnnouncedPingOrRequestIsServedWithoutWaitingForATick)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.poller.setSteps({talkStep()});
    testsupport::addPing(r.t.db, 0);
    testsupport::addRequest(r.t.db, kUnitA, 0);

    // Off line an announcement starts nothing.
    r.engine.pingsQueued();
    r.engine.requestsQueued();
    EXPECT_EQ(testsupport::pingsAt(r.t.db, 0), 1);
    EXPECT_EQ(r.engine.cyclesRun(), 0);

    r.engine.connect();
    testsupport::addPing(r.t.db, 0);
    r.engine.pingsQueued();
    EXPECT_EQ(testsupport::pingsAt(r.t.db, 0), 0) << "served at once, no tick fired";
    EXPECT_EQ(r.timers.interval(TimerId::PingRequest), 1000);

    // Between cycles (the next one ten seconds away) an open request starts one now.
    r.t.db.exec("UPDATE Terminal_Requests SET TrmReq_Requestcompleted = 1");
    r.nextCycle();
    ASSERT_GT(r.timers.interval(TimerId::SystemScan), 1000);
    const int cycles = r.engine.cyclesRun();
    r.engine.requestsQueued();
    EXPECT_EQ(r.engine.cyclesRun(), cycles) << "nothing open: no cycle";
    testsupport::addRequest(r.t.db, kUnitA, 0);
    r.engine.requestsQueued();
    EXPECT_EQ(r.engine.cyclesRun(), cycles + 1);
}

TEST(Pings, ServedFromInsideAWaitOfARunningCycle)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.poller.setSteps({talkStep()});
    r.engine.connect();
    testsupport::addPing(r.t.db, 0);

    std::optional<std::int64_t> waitingAfterTick;
    r.bus.setWaitHook([&] {
        if (!waitingAfterTick && r.timers.isActive(TimerId::PingRequest)) {
            r.engine.onTimer(TimerId::PingRequest);
            waitingAfterTick = testsupport::pingsAt(r.t.db, 0);
        }
    });
    r.nextCycle();

    ASSERT_TRUE(waitingAfterTick.has_value());
    EXPECT_EQ(*waitingAfterTick, 0);
    EXPECT_TRUE(r.timers.isActive(TimerId::PingRequest));
    EXPECT_EQ(r.online(kUnitA), 1);
}

TEST(Pings, DatabaseErrorIsReportedOnceAndTheTimerGoesOn)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    r.t.db.exec("DROP TABLE Terminal_Ping_Requests");

    r.fire(TimerId::PingRequest);
    r.fire(TimerId::PingRequest);

    EXPECT_EQ(r.face.reports.size(), 1) << r.face.reports.join('\n').toStdString();
    EXPECT_TRUE(r.timers.isActive(TimerId::PingRequest));
}

TEST(NewTrmReqCheck, LooksAgainInASecondWhileNothingIsOpen)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    ASSERT_TRUE(r.timers.isActive(TimerId::NewTrmReqCheck));

    r.clock.advance(1000);
    r.fire(TimerId::NewTrmReqCheck);

    EXPECT_EQ(r.engine.cyclesRun(), 1);
    EXPECT_TRUE(r.timers.isActive(TimerId::NewTrmReqCheck));
    EXPECT_EQ(r.timers.interval(TimerId::NewTrmReqCheck), 1000);
    EXPECT_TRUE(r.timers.isActive(TimerId::SystemScan));
}

TEST(NewTrmReqCheck, StartsACycleAtOnceWhenARequestIsOpen)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    // For a unit that is not polled: nothing serves it, so it stays open.
    testsupport::addRequest(r.t.db, kUnitB, 0);

    r.clock.advance(1000);
    r.fire(TimerId::NewTrmReqCheck);

    EXPECT_EQ(r.engine.cyclesRun(), 2);
    // The request is still open: the next cycle follows soon.
    EXPECT_EQ(r.timers.interval(TimerId::SystemScan), 500);
    EXPECT_FALSE(r.timers.isActive(TimerId::NewTrmReqCheck));
}

// Re-arming after a cycle, through real cycles.
struct RearmCase {
    const char* name;
    std::int64_t cycleMs; // virtual time the visit takes
    bool pendingRecords;  // a sensor of the unit has records to copy
    bool openRequest;
    int expectedMs;
    bool newTrmReqCheckArmed;
};

class Rearm : public ::testing::TestWithParam<RearmCase> {};

TEST_P(Rearm, AfterACycle)
{
    const RearmCase& c = GetParam();
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    if (c.openRequest)
        testsupport::addRequest(r.t.db, kUnitB, 0);
    std::vector<polling::VisitStep> steps = {slowStep(r.clock, c.cycleMs)};
    if (c.pendingRecords)
        steps.push_back(pendingRecordsStep());
    r.poller.setSteps(steps);

    r.nextCycle();

    EXPECT_TRUE(r.timers.isActive(TimerId::SystemScan));
    EXPECT_EQ(r.timers.interval(TimerId::SystemScan), c.expectedMs);
    EXPECT_EQ(r.timers.isActive(TimerId::NewTrmReqCheck), c.newTrmReqCheckArmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, Rearm,
    ::testing::Values(RearmCase{"twelveSeconds", 12000, false, false, 1000, false},
                      RearmCase{"threeSeconds", 3000, false, false, 7000, true},
                      RearmCase{"twentyFiveSeconds", 25000, false, false, 1000, false},
                      RearmCase{"pendingRecords", 3000, true, false, 500, false},
                      RearmCase{"openRequest", 3000, false, true, 500, false},
                      RearmCase{"clockWentBack", -60000, false, false, 10000, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Rearm, PendingRecordsOfAUnitNotAnsweringDoNotCount)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    unit.setReportedSerial(QStringLiteral("Z9999999"));
    r.poller.setSteps({pendingRecordsStep()});

    r.engine.connect();

    EXPECT_EQ(r.timers.interval(TimerId::SystemScan), 10000);
}

TEST(Rearm, PendingRecordsOfAUnitWithDownloadsBlockedDoNotCount)
{
    Rig r;
    r.addUnit(1, kUnitA);
    testsupport::addSensor(r.t.db, kUnitA, 1, true, 40, 528);
    // Fault 2, and a records file one page ahead of the cursor.
    r.poller.setSteps({{QStringLiteral("fault 2"),
                        [](polling::VisitContext& c) {
                            c.facts.downloadsBlocked = true;
                            c.facts.records = {{1, {0, 1, {41, 88}}}};
                            return link::Result::Ok;
                        },
                        true},
                       {QStringLiteral("records"), polling::recordsStep, true}});

    r.engine.connect();

    EXPECT_EQ(r.online(kUnitA), 1);
    EXPECT_EQ(r.timers.interval(TimerId::SystemScan), 10000);
}

TEST(NoUnitInUse, TheScheduleOnlyReArms)
{
    Rig r;
    r.engine.connect();

    EXPECT_EQ(r.face.gridRowCount(), 0);
    EXPECT_TRUE(r.engine.linkActive());
    EXPECT_EQ(r.timers.interval(TimerId::SystemScan), 10000);
    r.nextCycle();
    EXPECT_EQ(r.engine.cyclesRun(), 2);
    EXPECT_TRUE(r.face.reports.isEmpty());
}

TEST(Failures, MissingPortIsReportedOnceAndTheScheduleGoesOn)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.registerOnly(5, kUnitB);

    r.engine.connect();
    r.nextCycle();
    r.nextCycle();

    ASSERT_EQ(r.face.reports.size(), 1);
    EXPECT_TRUE(r.face.reports[0].contains(QStringLiteral("COM5")));
    EXPECT_TRUE(r.face.reports[0].contains(kUnitB));
    EXPECT_EQ(r.online(kUnitB), 0);
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOffline);
    EXPECT_EQ(r.online(kUnitA), 1);
    EXPECT_TRUE(r.timers.isActive(TimerId::SystemScan));
    EXPECT_EQ(r.engine.cyclesRun(), 3);
}

TEST(Failures, BusyPortIsReportedOnceAndTheUnitIsPolledOnceItOpens)
{
    Rig r;
    r.addUnit(1, kUnitA);
    sim::Unit& unit = r.addUnit(3, kUnitB);
    r.bus.setBusy(3, true);

    r.engine.connect();
    r.nextCycle();
    EXPECT_EQ(r.face.reports.size(), 1);
    EXPECT_EQ(r.online(kUnitB), 0);
    EXPECT_TRUE(unit.commandsReceived().empty());

    r.bus.setBusy(3, false);
    r.nextCycle();
    EXPECT_EQ(r.online(kUnitB), 1);
    EXPECT_EQ(r.face.gridCell(1, 8), text::kOnline);
    EXPECT_EQ(r.face.reports.size(), 1);
}

TEST(Failures, UnitUnpluggedMidExchangeIsReportedOnceAndComesBackWhenPluggedIn)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnitA);
    r.addUnit(2, kUnitB);
    r.poller.setSteps({talkStep()});
    r.engine.connect();
    ASSERT_EQ(r.online(kUnitA), 1);

    unit.setFault(sim::Fault::Unplugged);
    r.nextCycle();
    r.nextCycle();

    EXPECT_EQ(r.online(kUnitA), 0);
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOffline);
    EXPECT_EQ(r.online(kUnitB), 1);
    // Once for the exchange that broke off, once for the device that went away.
    ASSERT_EQ(r.face.reports.size(), 2) << r.face.reports.join('\n').toStdString();
    EXPECT_TRUE(r.face.reports[0].contains(kUnitA));
    EXPECT_TRUE(r.face.reports[1].contains(QStringLiteral("COM1")));
    EXPECT_TRUE(r.timers.isActive(TimerId::SystemScan));

    // Plugged in again: the port opens anew and the unit is checked and polled.
    unit.clearFaults();
    r.nextCycle();
    EXPECT_EQ(r.online(kUnitA), 1);
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOnline);
    EXPECT_EQ(r.face.reports.size(), 2);
}

TEST(Failures, DatabaseErrorInACycleIsReportedOnceAndTheScheduleGoesOn)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.engine.connect();
    testsupport::addFailingWrite(r.t.db, {"refuse", "UPDATE", "Systems_Info", {}, "refused"});

    r.nextCycle();
    r.nextCycle();

    EXPECT_EQ(r.face.reports.size(), 1) << r.face.reports.join('\n').toStdString();
    EXPECT_TRUE(r.timers.isActive(TimerId::SystemScan));
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOnline);

    // The stop sequence still takes the server off line.
    r.engine.disconnect();
    r.nextCycle();
    EXPECT_FALSE(r.engine.linkActive());
    EXPECT_EQ(r.face.connectText, text::kConnect);
    EXPECT_EQ(r.face.gridCell(0, 8), text::kOffline);
}

TEST(Failures, EveryNewConnectionReportsAgain)
{
    Rig r;
    r.registerOnly(5, kUnitB);
    r.engine.connect();
    r.engine.disconnect();
    r.nextCycle();
    r.engine.connect();
    EXPECT_EQ(r.face.reports.size(), 2);
}

} // namespace
