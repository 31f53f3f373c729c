#include "polling/records_step.h"
#include "support/failing_writes.h"

#include "link/fields.h"
#include "schedule/timers.h"
#include "support/download_rows.h"
#include "support/rig.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
namespace link = veltrano::link;
}

namespace {

using testsupport::RecordRowText;
using testsupport::Rig;

const QString kSerial = QStringLiteral("A1000001");
constexpr int kSensor = 3;
constexpr int kSensorType = 1;
constexpr int kInterval = 15;

// A unit whose records file of sensor 3 holds only what the test writes, visited by
// the records step after the sensor's pointers are stored.
struct RecordsRig {
    RecordsRig() : unit(r.addUnit(1, kSerial))
    {
        testsupport::quietMemory(unit);
        testsupport::addTypedSensor(r.t.db, kSerial, kSensor, kSensorType);
        unit.recordsFile(kSensor - 1) = sim::RecordsFile(kInterval, 1, 0);
        r.poller.setSteps({testsupport::positionsStep(unit, {kSensor}),
                           {QStringLiteral("records"), polling::recordsStep}});
    }

    // `count` samples every kInterval minutes of standard time from `from`, and the
    // rows they must give; `value` nullopt writes empty samples.
    void write(const QDateTime& from, int count, std::optional<double> value = 20.5)
    {
        for (int i = 0; i < count; ++i) {
            const QDateTime standard = from.addSecs(60LL * kInterval * i);
            const std::optional<double> v =
                value ? std::optional(*value + (i % 40) / 10.0) : std::nullopt;
            file().appendSample(standard, v);
            if (v)
                expected.push_back({testsupport::dbText(sim::showTime(standard).shown),
                                    double(float(std::lround(*v * 10) / 10.0f)), kSensorType,
                                    static_cast<std::int64_t>(expected.size()) + 1});
        }
    }

    sim::RecordsFile& file() { return unit.recordsFile(kSensor - 1); }
    std::vector<RecordRowText> rows() { return testsupport::recordRows(r.t.db, kSerial, kSensor); }
    store::FileCursor cursor()
    {
        return store::unitOnRecord(r.t.db, kSerial).recordsFiles.at(0).cursor;
    }
    [[nodiscard]] bool pending() const
    {
        return r.timers.interval(schedule::TimerId::SystemScan) == 500;
    }

    // Connects (or runs the next cycle) and runs cycles while records are pending.
    int drain()
    {
        if (connected)
            r.nextCycle();
        else
            r.engine.connect();
        connected = true;
        int cycles = 1;
        for (; pending() && cycles < 200; ++cycles)
            r.nextCycle();
        return cycles;
    }

    Rig r;
    sim::Unit& unit;
    std::vector<RecordRowText> expected;
    bool connected = false;
};

const QDateTime kWinter{QDate(2024, 1, 10), QTime(8, 0), Qt::UTC};

TEST(Records, RestartedFileFirstGetsTheFifteenSamplesOfItsFirstBlock)
{
    RecordsRig rr;
    rr.write(kWinter, 15);

    rr.r.engine.connect();

    EXPECT_EQ(rr.rows(), rr.expected);
    EXPECT_EQ(rr.rows().back().at, QStringLiteral("2024-01-10 11:30:00"));
    EXPECT_EQ(rr.cursor().page.pageBytes, 44);
    EXPECT_EQ(rr.cursor().lastNumber, 15);
    EXPECT_EQ(rr.r.face.status, QStringLiteral("A1000001: 0 events, 15 records, 0 requests"));
}

TEST(Records, BlockOfEmptySamplesGivesNoRowsButIsPassed)
{
    RecordsRig rr;
    rr.write(kWinter, 15, std::nullopt);
    rr.write(kWinter.addSecs(60LL * kInterval * 15), 17);

    rr.r.engine.connect();

    EXPECT_EQ(rr.rows(), rr.expected);
    EXPECT_EQ(rr.rows().size(), 17u);
    EXPECT_EQ(rr.cursor().page.pageBytes, 88);
}

// Samples over both changes of summer time, some pages long, copied completely, each
// once, with the unit's clock times and numbers without gaps.
TEST(Records, DrainEqualsTheMemoryAcrossBothSummerTimeChanges)
{
    for (const QDateTime& from : {QDateTime(QDate(2024, 3, 29), QTime(0, 0), Qt::UTC),
                                  QDateTime(QDate(2024, 10, 25), QTime(0, 0), Qt::UTC)}) {
        RecordsRig rr;
        rr.write(from, 600);

        const int cycles = rr.drain();

        EXPECT_EQ(rr.rows(), rr.expected) << from.toString().toStdString();
        EXPECT_GE(cycles, 6); // one half page a visit
        EXPECT_FALSE(rr.pending());
    }
}

TEST(Records, ClearedMemoryIsCopiedAgainWithTheNumbersGoingOn)
{
    RecordsRig rr;
    rr.write(kWinter, 300);
    rr.drain();
    ASSERT_EQ(rr.rows().size(), 300u);

    rr.file() = sim::RecordsFile(kInterval, 1, 0);
    rr.write(kWinter.addDays(10), 20);
    rr.drain();

    EXPECT_EQ(rr.rows(), rr.expected);
    EXPECT_EQ(rr.rows().size(), 320u);
}

// A store that fails between the rows of a half page and the cursor keeps neither:
// the next visit stores the half page once.
TEST(Records, RowsAndCursorAreStoredTogetherOrNotAtAll)
{
    RecordsRig rr;
    rr.write(kWinter, 40);
    const testsupport::FailingWrite fullDisk{
        "full_disk", "UPDATE", "Sensors_Info", {}, "database or disk is full"};
    testsupport::addFailingWrite(rr.r.t.db, fullDisk);

    rr.r.engine.connect();

    EXPECT_TRUE(rr.rows().empty());
    EXPECT_EQ(rr.cursor().page.pageBytes, 0);
    EXPECT_EQ(rr.cursor().lastNumber, 0);
    EXPECT_FALSE(rr.r.face.reports.empty());

    testsupport::dropFailingWrite(rr.r.t.db, fullDisk);
    rr.r.nextCycle();

    EXPECT_EQ(rr.rows(), rr.expected);
}

TEST(Records, BadBlockIsReadTwiceThenPassed)
{
    RecordsRig rr;
    rr.write(kWinter, 15 + 17 * 5);
    rr.unit.setFault(sim::Fault::BadBlockXor, -1, link::code(link::Command::ReadHalfPage));

    rr.r.engine.connect();

    // Block 1 (samples 16..32) stays bad in both reads.
    std::vector<RecordRowText> expected(rr.expected.begin(), rr.expected.begin() + 15);
    expected.insert(expected.end(), rr.expected.begin() + 32, rr.expected.end());
    for (std::size_t i = 15; i < expected.size(); ++i)
        expected[i].number = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(rr.rows(), expected);
    EXPECT_EQ(rr.cursor().page.pageBytes, 264);
}

TEST(Records, BlockedDownloadsReadNothing)
{
    RecordsRig rr;
    rr.write(kWinter, 15);
    rr.r.poller.setSteps({testsupport::positionsStep(rr.unit, {kSensor}),
                          testsupport::blockDownloadsStep(),
                          {QStringLiteral("records"), polling::recordsStep}});

    rr.r.engine.connect();

    EXPECT_TRUE(rr.rows().empty());
    EXPECT_FALSE(rr.pending());
}

} // namespace
