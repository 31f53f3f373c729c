// The database server goes away in the middle of a drain (the server's session ended,
// as a restart of the database server or a lost network ends it): the unit that
// answers stays on line, the loss is told once, the drain keeps its fast pace, and
// once the database is back every record is copied exactly once.

#include "polling/records_step.h"
#include "polling/requests_step.h"

#include "schedule/timers.h"
#include "support/download_rows.h"
#include "support/rig.h"
#include "support/test_backend.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RecordRowText;

const QString kSerial = QStringLiteral("A1000003");
constexpr int kSensor = 1;
constexpr int kSamples = 400;
constexpr int kInterval = 5;
const QDateTime kStart{QDate(2024, 5, 6), QTime(8, 0), Qt::UTC};

int lostReports(const testsupport::Rig& r)
{
    return static_cast<int>(r.face.reports.filter(QStringLiteral("is lost")).size());
}

TEST(DatabaseAway, TheUnitStaysOnLineAndItsRecordsFollowAtTheFastPaceWhenTheDatabaseIsBack)
{
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "a lost connection needs PostgreSQL";
    testsupport::Rig r;
    sim::Unit& unit = r.addUnit(1, kSerial);
    testsupport::quietMemory(unit);
    testsupport::addTypedSensor(r.t.db, kSerial, kSensor, 0);
    sim::RecordsFile& file = unit.recordsFile(kSensor - 1);
    file = sim::RecordsFile(kInterval, 1, 0);
    for (int i = 0; i < kSamples; ++i)
        file.appendSample(kStart.addSecs(60LL * kInterval * i), 20.0 + (i % 10) / 10.0);
    // The requests come first, as in every visit: the database is read before the unit
    // is asked anything.
    r.poller.setSteps({{QStringLiteral("terminal requests"), polling::serveTerminalRequests, false},
                       testsupport::positionsStep(unit, {kSensor}),
                       {QStringLiteral("records"), polling::recordsStep}});
    const auto copied = [&r] {
        return static_cast<int>(testsupport::recordRows(r.t.db, kSerial, kSensor).size());
    };
    const auto fastPace = [&r] { return r.timers.interval(schedule::TimerId::SystemScan) == 500; };
    r.engine.connect();
    const int before = copied();
    ASSERT_GT(before, 0);
    ASSERT_LT(before, kSamples);
    ASSERT_TRUE(fastPace());

    testsupport::endSession(r.t.db);
    for (int cycle = 0; cycle < 3; ++cycle) {
        r.nextCycle();
        ASSERT_EQ(r.face.units.at(0).online, face::Online::Yes)
            << "cycle " << cycle << ": the unit answers, the database does not";
        EXPECT_TRUE(fastPace()) << "cycle " << cycle << ": the records are still there to copy";
    }
    EXPECT_EQ(lostReports(r), 1) << r.face.reports.join(u'\n').toStdString();
    EXPECT_EQ(r.face.reports.filter(kSerial).size(), 0) << "the unit was reported silent";

    // Each cycle tries the database again once its pause has passed.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            r.nextCycle();
            try {
                return copied() == kSamples;
            } catch (const store::ConnectionLostError&) {
                return false;
            }
        },
        100));
    std::vector<RecordRowText> rows = testsupport::recordRows(r.t.db, kSerial, kSensor);
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(rows.at(static_cast<std::size_t>(i)).number, i + 1);
    EXPECT_EQ(r.online(kSerial), 1);
    EXPECT_EQ(lostReports(r), 1);
}

} // namespace
