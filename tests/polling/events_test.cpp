#include "polling/events_step.h"

#include "link/fields.h"
#include "support/download_rows.h"
#include "support/rig.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using testsupport::EventRowText;
using testsupport::Rig;

const QString kSerial = QStringLiteral("A1000001");
const QDateTime kStart{QDate(2024, 1, 10), QTime(8, 0), Qt::UTC};

// A unit whose event file holds only what the test writes, visited by the event-log
// step after its pointers are stored.
struct EventsRig {
    EventsRig() : unit(r.addUnit(1, kSerial))
    {
        testsupport::quietMemory(unit);
        r.poller.setSteps({testsupport::positionsStep(unit, {}),
                           {QStringLiteral("event log"), polling::eventLogStep}});
    }

    // The server's cursor of the event file, as an earlier download left it.
    void setCursor(std::int64_t pageSerial, int pageBytes, std::int64_t lastNumber)
    {
        store::RegisteredUnit row = *store::findRegisteredUnit(r.t.db, kSerial);
        row.eventsLastPageSn = pageSerial;
        row.eventsPageBytesWritten = pageBytes;
        row.eventsLastRecordSn = lastNumber;
        store::writeRegisteredUnit(r.t.db, row);
    }

    // A memory cleared, then `count` events of the series from kStart.
    void writeSeries(int count)
    {
        unit.eventFile() = sim::EventFile(1, 0);
        unit.eventFile().appendSeries(count, kStart);
    }

    std::vector<EventRowText> rows() { return testsupport::eventRows(r.t.db, kSerial); }

    // Cycles until a cycle stores nothing more.
    void drain()
    {
        r.engine.connect();
        std::size_t before = 0;
        for (int cycle = 0; cycle < 100 && rows().size() != before; ++cycle) {
            before = rows().size();
            r.nextCycle();
        }
    }

    int reads() const
    {
        const auto all = unit.commandsReceived();
        return static_cast<int>(
            std::count(all.begin(), all.end(), link::code(link::Command::ReadHalfPage)));
    }

    Rig r;
    sim::Unit& unit;
};

// The rows the series of sim::EventFile::appendSeries(count, kStart) stores, from
// entry `first` on, numbered from `firstNumber`.
std::vector<EventRowText> seriesRows(int first, int count, std::int64_t firstNumber)
{
    std::vector<EventRowText> rows;
    for (int i = first; i < first + count; ++i) {
        const sim::EventEntry e =
            sim::EventEntry::sensor(i % 8 + 1, (i / 8) % 2 == 0, 20.0 + (i % 50) / 10.0,
                                    sim::showTime(kStart.addSecs(60LL * i)));
        rows.push_back({i % 8 + 1,
                        testsupport::dbText(sim::showTime(kStart.addSecs(60LL * i)).shown),
                        double(link::readTenths(e.bytes, 1)), (i / 8) % 2 == 0 ? 1 : 0, 0,
                        firstNumber + (i - first)});
    }
    return rows;
}

constexpr int kPerPage = 48;

TEST(EventLog, UnitAndSensorEventsAreStoredWithSourceValueAndType)
{
    EventsRig e;
    testsupport::addTypedSensor(e.r.t.db, kSerial, 2, 3);
    e.setCursor(0, 0, 100);
    const sim::ShownTime when = sim::showTime(kStart);
    e.unit.eventFile() = sim::EventFile(5, 2);
    e.unit.eventFile().append(sim::EventEntry::unit(1, 3, when));
    e.unit.eventFile().append(sim::EventEntry::sensor(2, true, 25.5, when));
    e.unit.eventFile().append(sim::EventEntry::sensor(25, false, -3.2, when));

    e.r.engine.connect();

    const QString at = testsupport::dbText(when.shown);
    const std::vector<EventRowText> expected = {
        {21, at, 0.0, 3, 0, 101}, {2, at, 25.5, 1, 3, 102}, {25, at, -3.2, 0, 0, 103}};
    const auto rows = e.rows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].source, expected[i].source) << i;
        EXPECT_EQ(rows[i].at, expected[i].at) << i;
        EXPECT_NEAR(rows[i].value, expected[i].value, 1e-4) << i;
        EXPECT_EQ(rows[i].condition, expected[i].condition) << i;
        EXPECT_EQ(rows[i].sensorType, expected[i].sensorType) << i;
        EXPECT_EQ(rows[i].number, expected[i].number) << i;
    }
    const store::FileCursor cursor = store::unitOnRecord(e.r.t.db, kSerial).eventCursor;
    EXPECT_EQ(cursor.page.pageSerial, 5);
    EXPECT_EQ(cursor.page.pageBytes, 7 + 3 * 9);
    EXPECT_EQ(cursor.lastNumber, 103);
    EXPECT_EQ(e.r.face.status, QStringLiteral("A1000001: 3 events, 0 records, 0 requests"));
}

TEST(EventLog, WrappedRingIsCopiedFromItsOldestPageExactlyOnce)
{
    EventsRig e;
    const int written = 16 * kPerPage + 100;
    e.writeSeries(written);
    ASSERT_EQ(e.unit.eventFile().position().firstPage, 3);

    e.drain();

    const int kept = written - 3 * kPerPage;
    EXPECT_EQ(e.rows(), seriesRows(3 * kPerPage, kept, 1));
}

TEST(EventLog, FullPage15ContinuesOnPage0)
{
    EventsRig e;
    e.writeSeries(16 * kPerPage + 5);
    e.setCursor(16, 528, 700);

    e.r.engine.connect();

    EXPECT_EQ(e.rows(), seriesRows(16 * kPerPage, 5, 701));
    EXPECT_EQ(store::unitOnRecord(e.r.t.db, kSerial).eventCursor.page.pageSerial, 17);
}

TEST(EventLog, UnitSixteenPagesAheadRestartsFromItsOldestPage)
{
    EventsRig e;
    e.writeSeries(16 * kPerPage + 5);
    e.setCursor(1, 100, 700);

    e.r.engine.connect();

    // Page 1 (serial 2) is the oldest: its first half.
    EXPECT_EQ(e.rows(), seriesRows(kPerPage, kPerPage / 2, 701));
    EXPECT_EQ(store::unitOnRecord(e.r.t.db, kSerial).eventCursor.page.pageSerial, 2);
}

TEST(EventLog, ClearedMemoryIsCopiedAgainWithTheNumbersGoingOn)
{
    EventsRig e;
    e.writeSeries(60);
    e.drain();
    ASSERT_EQ(e.rows().size(), 60u);

    // Cleared: the unit starts again at serial 1, far behind the cursor (serial 2).
    e.writeSeries(10);
    e.r.nextCycle();

    std::vector<EventRowText> expected = seriesRows(0, 60, 1);
    const auto again = seriesRows(0, 10, 61);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(e.rows(), expected);
}

TEST(EventLog, OlderUnitsAndBlockedDownloadsReadNothing)
{
    for (const bool older : {true, false}) {
        EventsRig e;
        e.unit.eventFile().appendSeries(10, kStart);
        if (older) {
            store::RegisteredUnit row = *store::findRegisteredUnit(e.r.t.db, kSerial);
            row.softwareVersion = QStringLiteral("1.21");
            store::writeRegisteredUnit(e.r.t.db, row);
        } else {
            e.r.poller.setSteps({testsupport::positionsStep(e.unit, {}),
                                 testsupport::blockDownloadsStep(),
                                 {QStringLiteral("event log"), polling::eventLogStep}});
        }
        e.r.engine.connect();
        EXPECT_EQ(e.reads(), 0) << older;
        EXPECT_TRUE(e.rows().empty()) << older;
        EXPECT_EQ(e.r.online(kSerial), 1) << older;
    }
}

} // namespace
