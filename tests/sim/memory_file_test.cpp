/*
 * Tests for the unit simulator's memory model: summer-time helpers that turn UTC standard time
 * into the time a unit shows and back, the MemoryFile ring of pages built from XOR-checked blocks,
 * the EventFile that packs entries into slots, and the RecordsFile that samples a source at a
 * fixed interval. The free helpers read memory the way the server does. readPage joins two half
 * pages, blockXorGood checks one block, and serverSamples rebuilds sample times from a block
 * header alone. A test passes only when the simulator's writes and that reconstruction agree,
 * checked across page ends, ring wraps and clock switches.
 */
#include "link/clock.h"
#include "link/fields.h"
#include "sim/memory_file.h"
#include "sim/unit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

using sim::EventEntry;
using sim::EventFile;
using sim::HalfPage;
using sim::MemoryFile;
using sim::RecordsFile;

// Builds a UTC QDateTime; the tests use it both as standard-time input and as the expected shown
// time.
QDateTime at(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// Whole page as the server sees it: both halves, XORs filled in.
std::vector<std::uint8_t> readPage(const MemoryFile& file, int page)
{
    // readHalf only accepts the two half offsets (44 is refused, 264 is accepted), so a page is
    // read as two halves and joined.
    std::vector<std::uint8_t> bytes;
    for (const int offset : {0, link::kHalfPageBytes}) {
        const auto half = file.readHalf(page, offset);
        EXPECT_TRUE(half.has_value());
        bytes.insert(bytes.end(), half->begin(), half->end());
    }
    return bytes;
}

// Block n spans bytes n*kBlockBytes up to the next block; its last byte must equal the XOR of all
// the others. For block 1 that is bytes 44..86 against byte 87.
bool blockXorGood(std::span<const std::uint8_t> bytes, int block)
{
    std::uint8_t x = 0;
    for (int i = 0; i < link::kBlockBytes - 1; ++i)
        x ^= bytes[std::size_t(block * link::kBlockBytes + i)];
    return x == bytes[std::size_t(block * link::kBlockBytes + link::kBlockBytes - 1)];
}

// ---- calendar ---------------------------------------------------------------

TEST(UnitCalendar, LastSundays)
{
    struct Case {
        int year, month, day;
    };
    // lastSunday returns midnight UTC of the month's last Sunday. For example, March 2024 gives
    // the 31st and October 2023 gives the 29th.
    for (const Case c : {Case{2024, 3, 31}, Case{2024, 10, 27}, Case{2023, 3, 26},
                         Case{2023, 10, 29}, Case{2021, 10, 31}, Case{2020, 3, 29}}) {
        EXPECT_EQ(sim::lastSunday(c.year, c.month), at(c.year, c.month, c.day, 0, 0))
            << c.year << "-" << c.month;
    }
}

TEST(UnitCalendar, SummerTimeAroundTheSwitches)
{
    struct Case {
        QDateTime standard;
        bool summer;
        int shownHour;
    };
    // Summer time starts at 03:00 standard on the March Sunday, so 02:59 stays at hour 2 and 03:00
    // shows 04:00. It ends at 03:00 standard on the October Sunday: 02:59 still shows 03:xx, and
    // 03:00 shows 03:00 again. The Saturday case shows that the date decides, not the hour alone.
    const Case cases[] = {
        {at(2024, 3, 31, 2, 59), false, 2}, {at(2024, 3, 31, 3, 0), true, 4},
        {at(2024, 7, 1, 12, 0), true, 13},  {at(2024, 10, 27, 2, 59), true, 3},
        {at(2024, 10, 27, 3, 0), false, 3}, {at(2024, 12, 31, 23, 0), false, 23},
        {at(2024, 3, 30, 3, 0), false, 3}, // Saturday before the switch
    };
    for (const auto& c : cases) {
        const auto shown = sim::showTime(c.standard);
        EXPECT_EQ(shown.summer, c.summer) << c.standard.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(shown.shown.time().hour(), c.shownHour)
            << c.standard.toString(Qt::ISODate).toStdString();
    }
}

TEST(UnitCalendar, ShownTimeBackToStandard)
{
    // The step is 37*60*7 = 15540 s (259 min), so the sampled times fall on changing minutes
    // through the year and cross both switches; each one must survive the trip to shown time and
    // back.
    for (QDateTime t = at(2023, 1, 1, 0, 30); t < at(2024, 1, 1, 0, 0);
         t = t.addSecs(37 * 60 * 7)) {
        const auto shown = sim::showTime(t);
        EXPECT_EQ(sim::standardFromShown(shown.shown), t) << t.toString(Qt::ISODate).toStdString();
    }
    // The hour shown twice in October reads as summer time.
    EXPECT_EQ(sim::standardFromShown(at(2024, 10, 27, 3, 30)), at(2024, 10, 27, 2, 30));
    // The offset in minutes is added to the instant: 10:00 UTC plus 120 gives 12:00.
    EXPECT_EQ(sim::standardTimeAt(at(2024, 1, 1, 10, 0).toMSecsSinceEpoch(), 120),
              at(2024, 1, 1, 12, 0));
}

// ---- the ring -----------------------------------------------------------------

TEST(MemoryFile, EmptyFileReadsErasedWithValidXors)
{
    // Arguments are ring size, serial of the first page and starting page. An empty file sits on
    // page 3 with serial 40 and nothing written.
    const MemoryFile file(link::kEventRingPages, 40, 3);
    EXPECT_EQ(file.position().firstPage, 3);
    EXPECT_EQ(file.position().lastPage, 3);
    EXPECT_EQ(file.position().bytesWritten, 0);
    EXPECT_EQ(file.position().lastPageSerial, 40u);
    const auto page = readPage(file, 3);
    // Erased memory already passes the block check: 43 bytes of 0xFF XOR to 0xFF, which is also
    // the erased value of the XOR byte.
    for (int b = 0; b < 12; ++b)
        EXPECT_TRUE(blockXorGood(page, b));
    EXPECT_EQ(page[0], 0xFF);
}

TEST(MemoryFile, RefusesReadsOutsideTheRing)
{
    // The event ring has pages 0..15 here. Page 16 and page -1 are refused, and so is an offset
    // that is not a half boundary.
    const MemoryFile file(link::kEventRingPages);
    EXPECT_FALSE(file.readHalf(16, 0).has_value());
    EXPECT_FALSE(file.readHalf(-1, 0).has_value());
    EXPECT_FALSE(file.readHalf(0, 44).has_value());
    EXPECT_TRUE(file.readHalf(15, 264).has_value());
    // A ring of zero pages is rejected, and so is a starting page equal to the ring size.
    EXPECT_THROW(MemoryFile(0), std::invalid_argument);
    EXPECT_THROW(MemoryFile(16, 1, 16), std::invalid_argument);
}

TEST(MemoryFile, AppendStepsOverTheXorByteAndStopsAtThePageEnd)
{
    // Block size is 44: 43 data bytes and one XOR byte, which append counts but never writes.
    MemoryFile file(2);
    const std::vector<std::uint8_t> data(43, 0x11);
    file.append(data);
    EXPECT_EQ(file.position().bytesWritten, 44); // a full block includes its XOR
    file.append(std::vector<std::uint8_t>(50, 0x22));
    // Worked case: 43 bytes finish block 1 at 86, 87 is skipped as its XOR, and the remaining 7 go
    // to 88..94, giving 95.
    EXPECT_EQ(file.position().bytesWritten, 95); // 43 in block 1, XOR skipped, 7 in block 2
    // byteAt shows raw memory, where the XOR byte stays erased; readHalf is what fills XORs in.
    EXPECT_EQ(file.byteAt(0, 87), 0xFF);         // XOR position stays unwritten
    EXPECT_EQ(file.byteAt(0, 88), 0x22);
    // closeBlock pads the cursor to the next block boundary: 95 becomes 3*44 = 132.
    file.closeBlock();
    EXPECT_EQ(file.position().bytesWritten, 132);
    // Nine more full blocks make twelve, the whole 528-byte page. append does not move to the next
    // page, so one more byte throws.
    file.append(std::vector<std::uint8_t>(43 * 9, 0x33));
    EXPECT_EQ(file.roomInPage(), 0);
    EXPECT_THROW(file.append(std::vector<std::uint8_t>(1, 0)), std::logic_error);
}

TEST(MemoryFile, CorruptedBlockXorOnRequest)
{
    MemoryFile file(2);
    file.append(std::vector<std::uint8_t>(100, 0x5A));
    // corrupt = -1 asks for no damage; 0..5 spoil just that block of the six in a half page, and
    // every other block must still check.
    for (int corrupt = -1; corrupt < 6; ++corrupt) {
        const auto half = file.readHalf(0, 0, corrupt);
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(blockXorGood(*half, b), b != corrupt) << corrupt << " " << b;
    }
}

// ---- event file -----------------------------------------------------------------

TEST(EventFile, EntriesFillSlotsAndBlocks)
{
    // The constructor argument is the first page serial, read back from bytes 2..4 of the page.
    EventFile file(7);
    const auto when = sim::showTime(at(2024, 7, 1, 10, 15));
    file.append(EventEntry::sensor(3, true, -12.5, when));
    // The first block of a page has a 7-byte header before slot 0. One 9-byte entry therefore ends
    // at 16, and the slots sit at 7, 16, 25 and 34, four per block before the XOR at 43.
    EXPECT_EQ(file.position().bytesWritten, 16);

    auto half = *file.memory().readHalf(0, 0);
    EXPECT_EQ(link::readLong24(half, 2), 7);
    // A sensor entry stores sensor minus one in the low five bits (3 becomes 2), the condition in
    // bit 5 and bit 6 clear. The value in tenths follows at 8, then the stamp with its summer flag
    // at 10.
    EXPECT_EQ(half[7] & 31, 2);             // sensor 3
    EXPECT_TRUE(link::testBit(half[7], 5)); // condition 1
    EXPECT_FALSE(link::testBit(half[7], 6));
    EXPECT_FLOAT_EQ(link::readTenths(half, 8), -12.5f);
    const auto stamp = link::readStampWithFlag(half, 10);
    EXPECT_EQ(stamp.stamp.date(), QDate(2024, 7, 1));
    EXPECT_EQ(stamp.stamp.time(), QTime(11, 15)); // shown in summer time
    EXPECT_TRUE(stamp.flag);
    for (const int slot : {16, 25, 34})
        EXPECT_EQ(half[std::size_t(slot)], 0xFF) << slot; // empty slots
    EXPECT_TRUE(blockXorGood(half, 0));

    file.append(EventEntry::unit(4, 1, when));
    half = *file.memory().readHalf(0, 0);
    EXPECT_EQ(file.position().bytesWritten, 25);
    // A unit entry sets bit 6 and keeps the unit number as given in the low bits: 0x40 | 4 = 0x44.
    EXPECT_EQ(half[16], 0x44); // bit 6 set, bit 5 clear: the unit itself
    EXPECT_EQ(half[17], 1);    // condition
    EXPECT_TRUE(blockXorGood(half, 0));

    file.append(EventEntry::unit(4, 0, when));
    file.append(EventEntry::unit(4, 1, when));
    // Four entries fill block 0, so the cursor reaches 44, XOR included.
    EXPECT_EQ(file.position().bytesWritten, 44);
    file.append(EventEntry::unit(5, 1, when)); // second block: header then slot 7
    // The second block also starts with 7 header bytes, so its first entry sits at 44+7 and the
    // cursor ends at 60.
    EXPECT_EQ(file.position().bytesWritten, 44 + 16);
    half = *file.memory().readHalf(0, 0);
    EXPECT_EQ(half[44 + 7], 0x45);
    EXPECT_TRUE(blockXorGood(half, 1));
}

TEST(EventFile, RejectsSourcesOutsideTheByte)
{
    const auto when = sim::showTime(at(2024, 1, 1, 0, 0));
    // Sensors are accepted from 1 to 32 and units below 32; anything else throws before a file is
    // touched.
    EXPECT_THROW((void)EventEntry::sensor(0, false, 0, when), std::invalid_argument);
    EXPECT_THROW((void)EventEntry::sensor(33, false, 0, when), std::invalid_argument);
    EXPECT_THROW((void)EventEntry::unit(32, 0, when), std::invalid_argument);
}

// Invariants of the ring as the server relies on them, checked after every page.
void expectRingConsistent(const MemoryFile& file)
{
    const auto& pos = file.position();
    const int r = file.ringPages();
    // The double modulo keeps the span non-negative after a wrap. With r = 16, first 14 and last
    // 0: (0-14)%16 = -14, +16 = 2, so pages 14, 15 and 0 are checked.
    const int span = ((pos.lastPage - pos.firstPage) % r + r) % r;
    for (int k = 0; k <= span; ++k) {
        const int page = (pos.firstPage + k) % r;
        const auto half = *file.readHalf(page, 0);
        // Only the current page may still be erased, and only when nothing has been written to it
        // yet.
        if (half[0] == 0xFF && k == span && pos.bytesWritten == 0)
            continue; // current page not written yet
        // Serials must climb by one per page up to lastPageSerial on the newest page.
        EXPECT_EQ(std::uint32_t(link::readLong24(half, 2)),
                  pos.lastPageSerial - std::uint32_t(span - k))
            << "page " << page;
    }
}

TEST(EventFile, WrapsAroundTheRingWithSerialNumbers)
{
    // The arguments are first serial 100 and start page 14.
    EventFile file(100, 14);
    const QDateTime from = at(2024, 2, 1, 0, 0);
    // One page holds 12 blocks of 4 entries.
    file.appendSeries(48, from);
    // 48 entries fill the page exactly (528 bytes), but the cursor stays on page 14 until another
    // entry is due.
    EXPECT_EQ(file.position().lastPage, 14);
    EXPECT_EQ(file.position().bytesWritten, 528);
    file.appendSeries(1, from);
    EXPECT_EQ(file.position().lastPage, 15);
    EXPECT_EQ(file.position().lastPageSerial, 101u);
    EXPECT_EQ(file.position().bytesWritten, 16);
    // Page 15 has 47 free slots, so the 48th entry opens page 0 with serial 102 and the ring
    // wraps.
    file.appendSeries(48, from);
    EXPECT_EQ(file.position().lastPage, 0); // wrapped
    EXPECT_EQ(file.position().firstPage, 14);
    EXPECT_EQ(file.position().lastPageSerial, 102u);
    expectRingConsistent(file.memory());

    // Fill the ring and go on: the oldest page is erased, the first page moves on.
    for (int pages = 0; pages < 20; ++pages) {
        file.appendSeries(48, from);
        expectRingConsistent(file.memory());
    }
    const auto& pos = file.position();
    EXPECT_EQ(pos.firstPage, (pos.lastPage + 1) % 16);
    EXPECT_EQ(pos.lastPageSerial, 122u);
    // The server's restart rule finds the serial of the oldest page.
    const std::uint32_t oldest =
        pos.lastPageSerial - std::uint32_t((pos.lastPage - pos.firstPage + 16) % 16);
    EXPECT_EQ(std::uint32_t(link::readLong24(*file.memory().readHalf(pos.firstPage, 0), 2)),
              oldest);
}

TEST(EventFile, ClearedMemoryStartsBelowAnOldCursor)
{
    // 200 entries make 50 blocks, more than four pages with serials from 500 on.
    EventFile file(500);
    file.appendSeries(200, at(2024, 2, 1, 0, 0));
    const auto before = file.position().lastPageSerial;
    // clear takes a serial and a page. It restarts the file at page 0 with serial 3, below the old
    // cursor, and erases the memory.
    file.memory().clear(3, 0);
    EXPECT_LT(file.position().lastPageSerial, before);
    EXPECT_EQ(file.position().bytesWritten, 0);
    EXPECT_EQ(file.memory().byteAt(1, 0), 0xFF);
    file.appendSeries(1, at(2024, 2, 1, 0, 0));
    EXPECT_EQ(link::readLong24(*file.memory().readHalf(0, 0), 2), 3);
}

// ---- records file ---------------------------------------------------------------

struct Sample {
    // Time as the unit shows it, summer time included, and the value read back in tenths.
    QDateTime time;
    float value;
};

// The server's reconstruction of sample times from one block.
std::vector<Sample> serverSamples(std::span<const std::uint8_t> block, bool firstOfPage)
{
    // A first block carries the 3-byte page serial after its first byte, so its stamp is at 5 and
    // its samples start at 13; other blocks have the stamp at 1 and samples at 9. The interval
    // word always follows 6 bytes after the stamp.
    const int header = firstOfPage ? 5 : 1;
    const int first = firstOfPage ? 13 : 9;
    const auto start = link::readStampWithFlag(block, header);
    const int interval = link::readWord(block, header + 6);
    QDateTime t = start.stamp;
    t.setTimeSpec(Qt::UTC);
    bool s = start.flag;
    std::vector<Sample> out;
    // Samples are 2 bytes each up to offset 41, which leaves 15 in a first block and 17 in others;
    // only the first sample takes the stamp as is.
    for (int p = first; p <= 41; p += 2) {
        if (p > first) {
            t = t.addSecs(interval * 60);
            const int y = t.date().year();
            // Like the unit, the server switches on shown time: forward when a winter time reaches
            // 03:00 on the March Sunday, back when a summer time reaches 04:00 on the October
            // Sunday. The upper limit o-1h keeps late-year winter times from switching forward.
            const QDateTime m = sim::lastSunday(y, 3).addSecs(3 * 3600);
            const QDateTime o = sim::lastSunday(y, 10).addSecs(4 * 3600);
            if (t >= m && !s && t < o.addSecs(-3600)) {
                s = true;
                t = t.addSecs(3600);
            } else if (s && t >= o) {
                s = false;
                t = t.addSecs(-3600);
            }
        }
        // An erased first byte marks an empty sample: it is skipped, but the time has already
        // advanced past it.
        if (block[std::size_t(p)] != 0xFF)
            out.push_back({t, link::readTenths(block, p)});
    }
    return out;
}

std::vector<Sample> serverSamplesOfFile(const MemoryFile& file)
{
    std::vector<Sample> out;
    const auto& pos = file.position();
    const int r = file.ringPages();
    const int span = ((pos.lastPage - pos.firstPage) % r + r) % r;
    for (int k = 0; k <= span; ++k) {
        const int page = (pos.firstPage + k) % r;
        const auto bytes = readPage(file, page);
        // Only the newest page is partly written. The loop condition also takes a block that is
        // only partly filled, whose unwritten samples read as empty.
        const int end = k == span ? pos.bytesWritten : link::kPageBytes;
        for (int b = 0; b * link::kBlockBytes < end; ++b) {
            const std::span<const std::uint8_t> block(bytes.data() + b * link::kBlockBytes,
                                                      link::kBlockBytes);
            EXPECT_TRUE(blockXorGood(block, 0));
            const auto samples = serverSamples(block, b == 0);
            out.insert(out.end(), samples.begin(), samples.end());
        }
    }
    return out;
}

TEST(RecordsFile, FirstBlockOfAPageThenOrdinaryBlocks)
{
    // Interval 15 minutes, first serial 9. Samples at 08:00..11:15 are 14, so 13 + 14*2 = 41
    // bytes.
    RecordsFile file(15, 9);
    file.setSource([](const QDateTime&) { return 21.5; });
    file.start(at(2024, 1, 10, 8, 0));
    file.advanceTo(at(2024, 1, 10, 11, 29)); // 14 samples
    EXPECT_EQ(file.position().bytesWritten, 13 + 14 * 2);
    // The 15th sample at 11:30 fills the first block, and the cursor counts its XOR: 44.
    file.advanceTo(at(2024, 1, 10, 11, 30)); // 15th fills the first block
    EXPECT_EQ(file.position().bytesWritten, 44);
    // The 11:45 sample opens an ordinary block: 9 header bytes plus one sample.
    file.advanceTo(at(2024, 1, 10, 11, 45));
    EXPECT_EQ(file.position().bytesWritten, 44 + 9 + 2);

    const auto half = *file.memory().readHalf(0, 0);
    EXPECT_EQ(link::readLong24(half, 2), 9);
    EXPECT_EQ(link::readStamp(half, 5).time(), QTime(8, 0));
    EXPECT_EQ(half[10], 0); // winter
    EXPECT_EQ(link::readWord(half, 11), 15);
    EXPECT_FLOAT_EQ(link::readTenths(half, 13), 21.5f);
    EXPECT_FLOAT_EQ(link::readTenths(half, 41), 21.5f);
    EXPECT_EQ(link::readStamp(half, 44 + 1).time(), QTime(11, 45));
    EXPECT_EQ(link::readWord(half, 44 + 7), 15);
    EXPECT_FLOAT_EQ(link::readTenths(half, 44 + 9), 21.5f);
    EXPECT_EQ(half[44 + 11], 0xFF); // not yet written
    EXPECT_TRUE(blockXorGood(half, 0));
    EXPECT_TRUE(blockXorGood(half, 1));
}

TEST(RecordsFile, PageBoundaryStartsAFirstBlockWithTheNextSerial)
{
    // With a 1-minute interval, minutes 0..201 give 202 samples: 15 in the first block plus 11
    // blocks of 17, exactly one page.
    RecordsFile file(1, 50);
    file.start(at(2024, 1, 10, 0, 0));
    file.advanceTo(at(2024, 1, 10, 0, 0).addSecs(60 * (202 - 1))); // 15 + 11 x 17 samples
    EXPECT_EQ(file.position().lastPage, 0);
    EXPECT_EQ(file.position().bytesWritten, 528);
    // Sample 203 at 03:22 opens page 1 with serial 51: 13 header bytes plus 2.
    file.advanceTo(at(2024, 1, 10, 0, 0).addSecs(60 * 202));
    EXPECT_EQ(file.position().lastPage, 1);
    EXPECT_EQ(file.position().lastPageSerial, 51u);
    EXPECT_EQ(file.position().bytesWritten, 15);
    const auto half = *file.memory().readHalf(1, 0);
    EXPECT_EQ(link::readLong24(half, 2), 51);
    EXPECT_EQ(link::readStamp(half, 5), at(2024, 1, 10, 3, 22));
}

TEST(RecordsFile, ServerReconstructsEverySampleTimeAcrossSummerTime)
{
    struct Case {
        QDateTime from;
        int interval;
        int hours;
    };
    const Case cases[] = {
        {at(2024, 3, 30, 20, 0), 15, 14},  // into summer time
        {at(2024, 10, 26, 20, 7), 15, 14}, // out of it
        {at(2024, 3, 31, 1, 0), 7, 5},     // interval not dividing the hour
        {at(2024, 10, 20, 0, 0), 60, 24 * 14}, {at(2024, 3, 20, 5, 0), 1440, 24 * 30},
        {at(2023, 12, 31, 22, 0), 10, 6}, // new year
    };
    for (const auto& c : cases) {
        RecordsFile file(c.interval);
        std::vector<Sample> expected;
        int n = 0;
        // Values cycle 0.0..9.9 so a misplaced sample shows. Each expected time is the shown time
        // of the instant asked for, in the order the file asks.
        file.setSource([&](const QDateTime& standard) {
            const double v = double(n++ % 100) / 10.0;
            expected.push_back({sim::showTime(standard).shown, float(v)});
            return v;
        });
        file.start(c.from);
        file.advanceTo(c.from.addSecs(3600LL * c.hours));
        const auto got = serverSamplesOfFile(file.memory());
        // Sizes must match before the loop indexes both vectors.
        ASSERT_EQ(got.size(), expected.size()) << c.from.toString(Qt::ISODate).toStdString();
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, expected[i].time)
                << c.from.toString(Qt::ISODate).toStdString() << " sample " << i;
            EXPECT_FLOAT_EQ(got[i].value, expected[i].value);
        }
    }
}

TEST(RecordsFile, SummerFlagOfBlocksStartingAroundTheSwitch)
{
    RecordsFile file(60);
    // The first sample is written at 02:00 standard, in winter.
    file.start(at(2024, 3, 31, 2, 0));
    file.advanceTo(at(2024, 3, 31, 2, 0));
    // Setting the interval, even to the same value, closes the current block.
    file.setInterval(60); // next sample opens a new block
    // 03:00 standard is the switch itself, so the new block is stamped 04:00 with the summer flag
    // set.
    file.advanceTo(at(2024, 3, 31, 3, 0));
    const auto half = *file.memory().readHalf(0, 0);
    EXPECT_EQ(link::readStampWithFlag(half, 5).stamp.time(), QTime(2, 0));
    EXPECT_FALSE(link::readStampWithFlag(half, 5).flag);
    EXPECT_EQ(link::readStampWithFlag(half, 44 + 1).stamp.time(), QTime(4, 0));
    EXPECT_TRUE(link::readStampWithFlag(half, 44 + 1).flag);
}

TEST(RecordsFile, EmptySamplesAndIntervalChange)
{
    RecordsFile file(5);
    // An empty optional leaves the sample erased while the cursor still moves 2 bytes.
    file.setSource([](const QDateTime&) { return std::optional<double>(); });
    file.start(at(2024, 5, 1, 0, 0));
    // Samples at 00:00, 00:05 and 00:10 give 13 + 3*2 bytes.
    file.advanceTo(at(2024, 5, 1, 0, 10)); // three empty samples
    EXPECT_EQ(file.position().bytesWritten, 13 + 6);
    file.setSource([](const QDateTime&) { return 1.0; });
    file.setInterval(10);
    // The sample due at 00:15 (the old 5-minute step) is the first one with the new interval. It
    // opens block 1, stamped 01:15 because May is shown in summer time.
    file.advanceTo(at(2024, 5, 1, 0, 20)); // the sample due at 00:15
    // The old block is closed; a new one starts at the next block boundary.
    EXPECT_EQ(file.position().bytesWritten, 44 + 9 + 2);
    const auto half = *file.memory().readHalf(0, 0);
    EXPECT_TRUE(serverSamples(std::span(half).subspan(0, 44), true).empty());
    EXPECT_EQ(link::readWord(half, 44 + 7), 10);
    EXPECT_EQ(link::readStamp(half, 44 + 1).time(), QTime(1, 15)); // summer time
}

TEST(RecordsFile, LongAbsenceFillsTheRingOnceAndKeepsTime)
{
    // Interval 1 minute and first serial 1000; the third argument is passed as given.
    RecordsFile file(1, 1000, 200);
    file.start(at(2020, 1, 1, 0, 0));
    const QDateTime now = at(2024, 1, 1, 0, 0); // two million samples due
    file.advanceTo(now);
    const auto& pos = file.position();
    // Four years of minutes overrun the ring, yet only one ring's worth is written and the next
    // due time still follows now.
    EXPECT_EQ(pos.firstPage, (pos.lastPage + 1) % link::kRecordsRingPages);
    EXPECT_EQ(file.nextSampleTime(), now.addSecs(60));
    expectRingConsistent(file.memory());
    // The newest sample is the one due now.
    const auto samples = serverSamplesOfFile(file.memory());
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back().time, sim::showTime(now).shown);
    // Exactly a full ring of samples, written from a fresh page.
    EXPECT_EQ(samples.size(), std::size_t(202 * link::kRecordsRingPages));
    EXPECT_EQ(pos.bytesWritten, link::kPageBytes);
    // Nothing new is due, so the file neither writes nor moves its next sample time.
    file.advanceTo(now); // nothing more due
    EXPECT_EQ(file.nextSampleTime(), now.addSecs(60));
}

TEST(RecordsFile, SpikeTakesTheOneSampleWhoseIntervalHoldsIt)
{
    // The spike at 09:07 falls in the 09:00..09:15 interval, so only the 09:00 sample takes it;
    // 08:00..12:00 at 15 minutes is 17 samples.
    RecordsFile file(15);
    file.setSource([](const QDateTime&) { return 21.0; });
    file.setSpike(at(2024, 1, 10, 9, 7), 85.3);
    file.start(at(2024, 1, 10, 8, 0));
    file.advanceTo(at(2024, 1, 10, 12, 0));
    const auto samples = serverSamplesOfFile(file.memory());
    ASSERT_EQ(samples.size(), 17u);
    for (const Sample& s : samples) {
        if (s.time == at(2024, 1, 10, 9, 0))
            EXPECT_FLOAT_EQ(s.value, 85.3f);
        else
            EXPECT_FLOAT_EQ(s.value, 21.0f) << s.time.toString(Qt::ISODate).toStdString();
    }
}

TEST(RecordsFile, SpikeOfAUnitLandsInItsHistoryOnTheChosenInput)
{
    link::VirtualClock clock(at(2024, 1, 10, 12, 0).toMSecsSinceEpoch());
    sim::UnitConfig cfg;
    cfg.loggingMinutes = 1;
    cfg.historyDays = 1;
    // The spike names input 2, which shows up in recordsFile(1), 90 minutes before the unit's
    // 14:00, so at 12:30 shown.
    cfg.spike = sim::Spike{2, 90, -40.5};
    sim::Unit unit(cfg, clock);
    // The unit's clock reads 14:00 (UTC+2, winter): the spike is due at 12:30.
    const auto second = serverSamplesOfFile(unit.recordsFile(1).memory());
    // One day of 1-minute history counted at both ends: 24*60 + 1 samples.
    ASSERT_EQ(second.size(), std::size_t(24 * 60 + 1));
    int spikes = 0;
    for (const Sample& s : second) {
        if (s.value == -40.5f) {
            ++spikes;
            EXPECT_EQ(s.time, at(2024, 1, 10, 12, 30));
        }
    }
    EXPECT_EQ(spikes, 1);
    for (const Sample& s : serverSamplesOfFile(unit.recordsFile(0).memory()))
        EXPECT_NE(s.value, -40.5f);

    sim::UnitConfig missing;
    missing.model = "VELTRANO-2D";
    // An input this model does not have makes the Unit constructor throw.
    missing.spike = sim::Spike{9, 10, 50.0};
    EXPECT_THROW(sim::Unit(missing, clock), std::invalid_argument);
}

TEST(RecordsFile, AGapOfAUnitLeavesEveryInputWithoutRecordsThenAgainInStep)
{
    link::VirtualClock clock(at(2024, 1, 10, 12, 0).toMSecsSinceEpoch());
    sim::UnitConfig cfg;
    cfg.loggingMinutes = 5;
    cfg.historyDays = 1;
    // The gap starts 120 minutes before the unit's 14:00 and lasts 45 minutes.
    cfg.gap = sim::Gap{120, 45}; // the unit's clock: 12:00 to 12:45
    sim::Unit unit(cfg, clock);
    for (int input : {0, 1}) {
        const auto samples = serverSamplesOfFile(unit.recordsFile(input).memory());
        // 24*12 + 1 samples over the day, less the nine due at 12:00..12:40.
        ASSERT_EQ(samples.size(), std::size_t(24 * 12 + 1 - 9)) << input;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const qint64 step = samples[i - 1].time.secsTo(samples[i].time);
            // The only longer step is the one across the gap, from 11:55 to 12:45; every other
            // step is 300 s.
            if (samples[i - 1].time == at(2024, 1, 10, 11, 55))
                EXPECT_EQ(samples[i].time, at(2024, 1, 10, 12, 45));
            else
                EXPECT_EQ(step, 300) << samples[i].time.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(RecordsFile, NotStartedWritesNothing)
{
    // Before start() there is no next sample time, so advanceTo writes nothing.
    RecordsFile file;
    file.advanceTo(at(2024, 1, 1, 0, 0));
    EXPECT_EQ(file.position().bytesWritten, 0);
    // The interval must be in 1..1440 minutes.
    EXPECT_THROW(file.setInterval(0), std::invalid_argument);
    EXPECT_THROW(file.setInterval(1441), std::invalid_argument);
}

} // namespace
