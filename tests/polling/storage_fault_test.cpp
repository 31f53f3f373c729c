// The records download on storage that fails: from every write or sync in turn, a
// full disk or an I/O error. The server reports the problem, stores each half page
// with its cursor or neither, keeps the file sound, and once the storage works again
// copies every record exactly once, numbered without gaps.

#include "polling/records_step.h"

#include "schedule/timers.h"
#include "support/download_rows.h"
#include "support/faulty_vfs.h"
#include "support/rig.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Fault;
using testsupport::FaultOn;
using testsupport::RecordRowText;

// Sensor 2, a temperature sensor, logging every 15 minutes a few half pages' worth.
constexpr int kSamples = 320;
const QDateTime kStart{QDate(2024, 2, 5), QTime(6, 0), Qt::UTC};
constexpr int kInterval = 15;
constexpr int kSensor = 2;
constexpr int kSensorType = 0;
const QString kSerial = QStringLiteral("A1000002");
constexpr int kCyclesUnderFault = 2;

// A unit whose records file of one sensor holds kSamples samples, connected: its first
// half page is stored. The storage is the faulty one from the start.
struct Download {
    Download() : unit(r.addUnit(1, kSerial))
    {
        testsupport::quietMemory(unit);
        testsupport::addTypedSensor(r.t.db, kSerial, kSensor, kSensorType);
        sim::RecordsFile& file = unit.recordsFile(kSensor - 1);
        file = sim::RecordsFile(kInterval, 1, 0);
        for (int i = 0; i < kSamples; ++i) {
            const QDateTime standard = kStart.addSecs(60LL * kInterval * i);
            const double value = 18.0 + (i % 50) / 10.0;
            file.appendSample(standard, value);
            expected.push_back({testsupport::dbText(sim::showTime(standard).shown),
                                double(float(std::lround(value * 10) / 10.0f)), kSensorType,
                                static_cast<std::int64_t>(i) + 1});
        }
        r.poller.setSteps({testsupport::positionsStep(unit, {kSensor}),
                           {QStringLiteral("records"), polling::recordsStep}});
        r.engine.connect();
    }

    std::vector<RecordRowText> rows() { return testsupport::recordRows(r.t.db, kSerial, kSensor); }
    std::int64_t lastNumber()
    {
        return store::unitOnRecord(r.t.db, kSerial).recordsFiles.at(0).cursor.lastNumber;
    }
    bool pending() { return r.timers.interval(schedule::TimerId::SystemScan) == 500; }
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i)
            r.nextCycle();
    }
    bool reportedDatabaseProblem() const
    {
        const QString problem = face::databaseProblem(QString()).trimmed();
        return std::ranges::any_of(r.face.reports,
                                   [&problem](const QString& s) { return s.startsWith(problem); });
    }

    testsupport::FaultyStorage storage; // first: the rig's database opens through it
    testsupport::Rig r;
    sim::Unit& unit;
    std::vector<RecordRowText> expected;
};

// Writes and syncs of kCyclesUnderFault cycles on storage that works.
std::pair<int, int> cleanCounts()
{
    Download d;
    d.storage.restartCounts();
    d.cycles(kCyclesUnderFault);
    return {d.storage.writes(), d.storage.syncs()};
}

void runFault(const Fault& fault, int cleanCount)
{
    SCOPED_TRACE(::testing::Message()
                 << (fault.on == FaultOn::Write ? "write " : "sync ") << fault.nth << " of "
                 << cleanCount << (fault.lasting ? " and after" : " alone") << ", error "
                 << fault.error);
    Download d;
    ASSERT_FALSE(d.rows().empty());
    d.storage.arm(fault);
    d.cycles(kCyclesUnderFault);
    const bool failed = d.storage.failures() > 0;
    EXPECT_EQ(failed, fault.nth <= cleanCount);
    // The storage's trouble is not the unit's, which answered all along; what it still
    // has to copy keeps the fast pace.
    EXPECT_EQ(d.r.face.units.at(0).online, face::Online::Yes);
    EXPECT_TRUE(d.pending());
    d.storage.heal();

    // What is stored is a prefix of the file, numbered without gaps, up to the cursor.
    const std::vector<RecordRowText> stored = d.rows();
    ASSERT_LE(stored.size(), d.expected.size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), d.expected.begin()));
    EXPECT_EQ(d.lastNumber(), static_cast<std::int64_t>(stored.size()));
    EXPECT_EQ(d.r.t.db.scalarText("PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(d.reportedDatabaseProblem(), failed);

    // On working storage the download goes on at its fast pace until nothing is left.
    int cycles = 0;
    do {
        d.r.nextCycle();
    } while (d.pending() && ++cycles < 20);
    EXPECT_EQ(d.rows(), d.expected);
    EXPECT_EQ(d.lastNumber(), kSamples);
    EXPECT_EQ(d.r.t.db.scalarText("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST(RecordsOnFailingStorage, FullDiskFromAnyWrite)
{
    const int writes = cleanCounts().first;
    ASSERT_GT(writes, 0);
    for (const int n : testsupport::faultPoints(writes))
        runFault({FaultOn::Write, n, SQLITE_FULL, true}, writes);
}

TEST(RecordsOnFailingStorage, PassingIoErrorOnAnyWrite)
{
    const int writes = cleanCounts().first;
    for (const int n : testsupport::faultPoints(writes))
        runFault({FaultOn::Write, n, SQLITE_IOERR, false}, writes);
}

TEST(RecordsOnFailingStorage, FailedSyncs)
{
    const int syncs = cleanCounts().second;
    ASSERT_GT(syncs, 0);
    for (const int n : testsupport::faultPoints(syncs))
        runFault({FaultOn::Sync, n, SQLITE_IOERR, true}, syncs);
}

} // namespace
