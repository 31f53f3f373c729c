#include "polling/paged_download.h"

#include "link/clock.h"
#include "link/commands.h"
#include "sim/bus.h"
#include "support/download_rows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Result;
using polling::FilePointers;
using polling::HalfPagePlan;
using polling::PagePosition;

constexpr int kEvents = link::kEventRingPages;
constexpr int kRecords = link::kRecordsRingPages;

struct PlanCase {
    const char* name;
    int ring;
    PagePosition cursor;
    FilePointers unit;
    bool restart;
    int page;
    int offset;
    int skip;
    int end;
    PagePosition after;
};

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, ReadsTheRightHalfAndMovesTheCursor)
{
    const PlanCase& c = GetParam();
    const std::optional<HalfPagePlan> plan = polling::planHalfPage(c.ring, c.cursor, c.unit);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->restart, c.restart);
    EXPECT_EQ(plan->page, c.page);
    EXPECT_EQ(plan->offset, c.offset);
    EXPECT_EQ(plan->skip, c.skip);
    EXPECT_EQ(plan->end, c.end);
    const PagePosition after = polling::cursorAfter(*plan);
    EXPECT_EQ(after.pageSerial, c.after.pageSerial);
    EXPECT_EQ(after.pageBytes, c.after.pageBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cursor, PlanTable,
    ::testing::Values(
        // Nothing read yet: the oldest page from its start; its serial is counted back.
        PlanCase{"freshCursorStartsAtTheOldestPage",
                 kEvents,
                 {0, 0},
                 {3, 5, {40, 100}},
                 true,
                 3,
                 0,
                 0,
                 264,
                 {38, 264}},
        PlanCase{"freshCursorOnePageFileEndsAtItsBytes",
                 kRecords,
                 {0, 0},
                 {7, 7, {12, 100}},
                 true,
                 7,
                 0,
                 0,
                 100,
                 {12, 100}},
        PlanCase{"freshCursorOnePageFileBeyondItsFirstHalf",
                 kRecords,
                 {0, 0},
                 {7, 7, {12, 400}},
                 true,
                 7,
                 0,
                 0,
                 264,
                 {12, 264}},
        // Page 15 taken in full: page 0 of the ring with the next serial.
        PlanCase{"fullPage15WrapsToPage0",
                 kEvents,
                 {50, 528},
                 {1, 0, {51, 44}},
                 false,
                 0,
                 0,
                 0,
                 44,
                 {51, 44}},
        PlanCase{"sixteenPagesAheadRestarts",
                 kEvents,
                 {20, 100},
                 {5, 4, {36, 50}},
                 true,
                 5,
                 0,
                 0,
                 264,
                 {21, 264}},
        PlanCase{"fifteenPagesAheadContinues",
                 kEvents,
                 {21, 100},
                 {5, 4, {36, 50}},
                 false,
                 5,
                 0,
                 100,
                 264,
                 {21, 264}},
        PlanCase{"memoryClearedRestartsFromTheOldestPage",
                 kRecords,
                 {40, 300},
                 {0, 1, {2, 100}},
                 true,
                 0,
                 0,
                 0,
                 264,
                 {1, 264}},
        PlanCase{"clearedAndEmptyOnlyMovesTheCursor",
                 kRecords,
                 {40, 300},
                 {0, 0, {1, 0}},
                 true,
                 0,
                 0,
                 0,
                 0,
                 {1, 0}},
        PlanCase{"lastPageFirstHalfFromTheCursor",
                 kRecords,
                 {40, 88},
                 {0, 9, {40, 200}},
                 false,
                 9,
                 0,
                 88,
                 200,
                 {40, 200}},
        PlanCase{"lastPageSecondHalfEndsAtTheUnitsBytes",
                 kRecords,
                 {40, 264},
                 {0, 9, {40, 400}},
                 false,
                 9,
                 264,
                 0,
                 136,
                 {40, 400}},
        PlanCase{"earlierPageSecondHalfToItsEnd",
                 kRecords,
                 {40, 300},
                 {0, 7, {41, 50}},
                 false,
                 6,
                 264,
                 36,
                 264,
                 {40, 528}},
        PlanCase{"completePageMovesToTheNextPage",
                 kRecords,
                 {40, 528},
                 {0, 7, {42, 50}},
                 false,
                 6,
                 0,
                 0,
                 264,
                 {41, 264}},
        PlanCase{"ringWrapCountsBackOverPage0",
                 kRecords,
                 {40, 0},
                 {100, 1, {43, 10}},
                 false,
                 202,
                 0,
                 0,
                 264,
                 {40, 264}}),
    [](const auto& p) { return std::string(p.param.name); });

struct NoReadCase {
    const char* name;
    PagePosition cursor;
    FilePointers unit;
};

class NothingToRead : public ::testing::TestWithParam<NoReadCase> {};

TEST_P(NothingToRead, PlansNoRead)
{
    const NoReadCase& c = GetParam();
    EXPECT_FALSE(polling::planHalfPage(kRecords, c.cursor, c.unit));
}

INSTANTIATE_TEST_SUITE_P(
    Cursor, NothingToRead,
    ::testing::Values(NoReadCase{"allTaken", {40, 144}, {0, 3, {40, 144}}},
                      NoReadCase{"fullPageTakenUnitOnAnEmptyNextPage", {40, 528}, {0, 4, {41, 0}}},
                      NoReadCase{"freshCursorEmptyFile", {0, 0}, {0, 0, {0, 0}}}),
    [](const auto& p) { return std::string(p.param.name); });

// A simulated unit on the in-process bus whose event file holds what the test wrote.
struct EventFileRig {
    EventFileRig()
    {
        sim::Unit& attached = bus.attach(1, sim::UnitConfig{});
        testsupport::quietMemory(attached);
        unit = &attached;
        line = bus.open(1, attached.config().baud);
    }

    // `count` events starting on page `startPage` with serial `serial`.
    void write(int count, std::uint32_t serial, int startPage)
    {
        unit->eventFile() = sim::EventFile(serial, startPage);
        unit->eventFile().appendSeries(count, kStart);
    }

    polling::PagedFile file(PagePosition cursor) const
    {
        return {kEvents, link::kEventFileSelector,
                testsupport::filePointers(unit->eventFile().position()), cursor,
                [this](int& firstPage) {
                    ++firstPageAsked;
                    firstPage = firstPageNow;
                    return Result::Ok;
                }};
    }

    int reads() const
    {
        const auto all = unit->commandsReceived();
        return static_cast<int>(
            std::count(all.begin(), all.end(), link::code(link::Command::ReadHalfPage)));
    }

    static inline const QDateTime kStart{QDate(2024, 1, 10), QTime(8, 0), Qt::UTC};
    link::VirtualClock clock;
    sim::Bus bus{clock};
    sim::Unit* unit = nullptr;
    std::unique_ptr<link::SerialLine> line;
    int firstPageNow = 0;
    mutable int firstPageAsked = 0;
};

// Entries whose source byte is set, among the blocks the read took.
int entriesTaken(const polling::TakenHalf& half)
{
    int n = 0;
    for (const int block : half.goodBlocks()) {
        for (const int offset : {7, 16, 25, 34}) {
            const int at = block * link::kBlockBytes + offset;
            n += half.isNew(at, 9) && half.bytes[std::size_t(at)] != 255 ? 1 : 0;
        }
    }
    return n;
}

TEST(ReadHalfPage, TakesTheHalfTheCursorPointsAt)
{
    EventFileRig r;
    r.write(30, 40, 3); // 30 entries: the first half page (24) and 6 of the second
    r.firstPageNow = 3;
    const auto read = r.unit->eventFile().position();

    polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file({0, 0}));
    ASSERT_EQ(result.result, Result::Ok);
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(entriesTaken(*result.taken), 24);
    EXPECT_EQ(polling::cursorAfter(result.taken->plan).pageSerial, 40);

    result = polling::readHalfPage(*r.line, r.file({40, 264}));
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(entriesTaken(*result.taken), 6);
    EXPECT_EQ(polling::cursorAfter(result.taken->plan).pageBytes, read.bytesWritten);
    EXPECT_EQ(r.reads(), 2);
}

TEST(ReadHalfPage, BadBlockIsReadTwiceAndTakenFromTheGoodRead)
{
    EventFileRig r;
    r.write(24, 7, 0);
    r.unit->setFault(sim::Fault::BadBlockXor, 1, link::code(link::Command::ReadHalfPage));

    const polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file({0, 0}));
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(r.reads(), 2);
    EXPECT_EQ(entriesTaken(*result.taken), 24);
}

TEST(ReadHalfPage, BlockBadInBothReadsIsLostAndTheCursorMovesOn)
{
    EventFileRig r;
    r.write(24, 7, 0);
    r.unit->setFault(sim::Fault::BadBlockXor, -1, link::code(link::Command::ReadHalfPage));

    const polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file({0, 0}));
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(r.reads(), 2);
    EXPECT_EQ(entriesTaken(*result.taken), 20);
    EXPECT_EQ(polling::cursorAfter(result.taken->plan).pageBytes, 264);
}

TEST(ReadHalfPage, PageWithAnotherSerialIsNotTaken)
{
    EventFileRig r;
    r.write(10, 7, 0);
    // The unit says its page is number 9 and the cursor expects it: page 0 says 7.
    polling::PagedFile file = r.file({9, 44});
    file.unit.last.pageSerial = 9;

    const polling::HalfPageResult result = polling::readHalfPage(*r.line, file);
    EXPECT_EQ(result.result, Result::Ok);
    EXPECT_FALSE(result.taken);
}

TEST(ReadHalfPage, RestartOnAPageNewerThanTheUnitSaysIsNotTaken)
{
    EventFileRig r;
    r.write(10, 7, 0);
    polling::PagedFile file = r.file({0, 0});
    file.unit.last.pageSerial = 6;

    EXPECT_FALSE(polling::readHalfPage(*r.line, file).taken);
}

TEST(ReadHalfPage, SecondHalfOfTheOldestPageIsTakenOnlyWhileItStaysTheOldest)
{
    EventFileRig r;
    r.write(16 * 48 + 30, 1, 0); // the ring is full: page 1 is the oldest
    const auto end = r.unit->eventFile().position();
    ASSERT_EQ(end.firstPage, 1);
    const PagePosition cursor{end.lastPageSerial - 15, 264};

    r.firstPageNow = 1;
    polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file(cursor));
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(entriesTaken(*result.taken), 24);

    r.firstPageNow = 2;
    result = polling::readHalfPage(*r.line, r.file(cursor));
    EXPECT_EQ(result.result, Result::Ok);
    EXPECT_FALSE(result.taken);
    EXPECT_EQ(r.firstPageAsked, 2);
}

TEST(ReadHalfPage, FailedExchangeEndsWithItsResult)
{
    EventFileRig r;
    r.write(10, 7, 0);
    r.unit->setFault(sim::Fault::Programming, -1, link::code(link::Command::ReadHalfPage));

    const polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file({0, 0}));
    EXPECT_EQ(result.result, Result::UnitProgramming);
    EXPECT_FALSE(result.taken);
}

TEST(ReadHalfPage, EmptyFileMovesTheCursorWithoutAsking)
{
    EventFileRig r;
    r.write(0, 1, 4);

    const polling::HalfPageResult result = polling::readHalfPage(*r.line, r.file({90, 300}));
    ASSERT_TRUE(result.taken);
    EXPECT_EQ(r.reads(), 0);
    EXPECT_EQ(polling::cursorAfter(result.taken->plan).pageSerial, 1);
    EXPECT_EQ(polling::cursorAfter(result.taken->plan).pageBytes, 0);
}

} // namespace
