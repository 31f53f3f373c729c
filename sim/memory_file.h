#pragma once
// The unit's paged memory: circular files of 528-byte pages that the server reads
// in halves (command 3), the event file and the per-sensor records files written
// into them, and the unit's calendar (standard time plus the EU summer-time rule).

#include "link/geometry.h"

#include <QDateTime>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace sim {
namespace link = veltrano::link;

using HalfPage = std::array<std::uint8_t, link::kHalfPageBytes>;

// ---- calendar -------------------------------------------------------------
// The unit counts time in standard time and shows it with summer time added:
// summer time runs from 03:00 standard time on the last Sunday of March until
// 03:00 standard time (04:00 summer time) on the last Sunday of October. Times
// here are plain wall-clock values carried in QDateTime with Qt::UTC, so that
// the host's own time zone never shifts them.

// Midnight of the last Sunday of `month` in `year`.
[[nodiscard]] QDateTime lastSunday(int year, int month);
[[nodiscard]] bool isSummerTime(const QDateTime& standard);
struct ShownTime {
    QDateTime shown; // what the unit's clock shows
    bool summer = false;
};
[[nodiscard]] ShownTime showTime(const QDateTime& standard);
// The standard time of a shown clock reading (an hour shown twice in October is
// taken as summer time; an hour skipped in March is taken as standard time).
[[nodiscard]] QDateTime standardFromShown(const QDateTime& shown);
// Standard time of an instant, for a unit whose standard time is UTC + offset.
[[nodiscard]] QDateTime standardTimeAt(std::int64_t epochMs, int utcOffsetMinutes = 120);

// ---- the ring of pages ----------------------------------------------------

// Unit-side write position, as commands 17 (records) and 18 (events) report it.
struct FilePosition {
    int firstPage = 0;
    int lastPage = 0;
    int bytesWritten = 0;             // 0..528 in the last page
    std::uint32_t lastPageSerial = 0; // the page header keeps its low 24 bits
};

class MemoryFile {
  public:
    // An empty file: its current page is `startPage` with serial `serial`.
    explicit MemoryFile(int ringPages, std::uint32_t serial = 1, int startPage = 0);

    [[nodiscard]] int ringPages() const { return ringPages_; }
    [[nodiscard]] const FilePosition& position() const { return pos_; }

    // Memory cleared (or the unit replaced): every page erased, writing starts
    // again on `startPage` with serial `serial`.
    void clear(std::uint32_t serial, int startPage = 0);

    // The half page at byte offset 0 or 264 of `page` as the unit sends it, every
    // block's XOR computed now (a block being filled reads as valid, unwritten
    // bytes are 0xFF). `corruptBlock` 0..5 sends that block with a wrong XOR.
    // nullopt for a page outside the ring or another offset.
    [[nodiscard]] std::optional<HalfPage> readHalf(int page, int offset,
                                                   int corruptBlock = -1) const;
    // One stored byte of a page (0xFF when erased); for tests.
    [[nodiscard]] std::uint8_t byteAt(int page, int offset) const;

    // Writing, for the file formats below.
    // Room left in the current page (0 when it is full).
    [[nodiscard]] int roomInPage() const { return link::kPageBytes - pos_.bytesWritten; }
    // Moves to the next page of the ring: erases it (the oldest page when the ring
    // is full, so the first page moves on), gives it the next serial number.
    void startNextPage();
    // Writes data bytes at the write position of the current page, stepping over
    // the XOR byte of each block; the bytes must fit in the page.
    void append(std::span<const std::uint8_t> data);
    // Leaves the rest of a partly written block empty (0xFF): the write position
    // moves to the next block boundary.
    void closeBlock();

  private:
    std::vector<std::uint8_t>& page(int index);

    int ringPages_;
    FilePosition pos_;
    std::vector<std::vector<std::uint8_t>> pages_; // empty = erased
};

// ---- event file -----------------------------------------------------------

// 9-byte entry: source, value/condition (2), date-time (5), flag.
struct EventEntry {
    std::array<std::uint8_t, 9> bytes{};

    // Sensor event of sensor 1..32: condition in bit 5 of the source byte,
    // value in tenths.
    [[nodiscard]] static EventEntry sensor(int sensor, bool condition, double value,
                                           const ShownTime& when);
    // Event of the unit itself: `kind` 0..31 in the source byte (bit 6 set,
    // bit 5 clear), `condition` in byte 1.
    [[nodiscard]] static EventEntry unit(int kind, std::uint8_t condition, const ShownTime& when);
};

// Event file (file selector 20): 44-byte blocks of a 7-byte header (page serial
// at bytes 2..4 of a page's first block) and four entry slots at 7, 16, 25, 34.
class EventFile {
  public:
    explicit EventFile(std::uint32_t serial = 1, int startPage = 0);

    [[nodiscard]] MemoryFile& memory() { return file_; }
    [[nodiscard]] const MemoryFile& memory() const { return file_; }
    [[nodiscard]] const FilePosition& position() const { return file_.position(); }

    void append(const EventEntry& entry);
    // `count` sensor events a minute apart from `from` (standard time), cycling
    // over sensors 1..`sensors`; to fill pages quickly (48 entries a page).
    void appendSeries(int count, const QDateTime& from, int sensors = 8);

  private:
    MemoryFile file_;
};

// ---- records file ---------------------------------------------------------

// Value of a sample at a standard time; nullopt writes an empty sample.
using SampleSource = std::function<std::optional<double>(const QDateTime& standard)>;

// Records file of one sensor (file selector = sensor number - 1). A block holds
// samples at one interval from its start time: the first block of a page has a
// 13-byte header (serial 2..4, start 5..9, summer flag 10, interval 11..12) and
// 15 samples, every other block a 9-byte header (start 1..5, flag 6, interval
// 7..8) and 17 samples. The start time is the shown time of the block's first
// sample and the flag says whether summer time was in effect then.
class RecordsFile {
  public:
    explicit RecordsFile(int intervalMinutes = 15, std::uint32_t serial = 1, int startPage = 0);

    [[nodiscard]] MemoryFile& memory() { return file_; }
    [[nodiscard]] const MemoryFile& memory() const { return file_; }
    [[nodiscard]] const FilePosition& position() const { return file_.position(); }

    [[nodiscard]] int interval() const { return interval_; }
    // 1..1440 minutes; the next sample starts a new block.
    void setInterval(int minutes);
    // Default: a slow saw-tooth between 20.0 and 24.9.
    void setSource(SampleSource source);
    // The sample due in the interval that holds `standard` reads `value` instead of the
    // source's: one sample far from its neighbours, which a chart must not drop.
    void setSpike(const QDateTime& standard, double value);
    // No sample is written for [from, to): the unit was switched off, say, and its
    // records hold a gap there.
    void setGap(const QDateTime& from, const QDateTime& to);

    // First sample due at `standard` (no sample is written before start()).
    void start(const QDateTime& standard);
    [[nodiscard]] bool started() const { return next_.isValid(); }
    [[nodiscard]] QDateTime nextSampleTime() const { return next_; }

    // Writes every sample due up to and including `standardNow`. After a long
    // absence only the samples that still fit in the ring are written.
    void advanceTo(const QDateTime& standardNow);
    // One sample at `standard`; it continues the current block when it follows
    // its last sample by the interval, else it opens a new block.
    void appendSample(const QDateTime& standard, std::optional<double> value);

  private:
    void openBlock(const QDateTime& standard);

    MemoryFile file_;
    int interval_;
    SampleSource source_;
    QDateTime spikeAt_; // standard time inside the interval of the spiked sample
    double spikeValue_ = 0.0;
    QDateTime gapFrom_, gapTo_; // standard times
    QDateTime next_;            // standard time of the next sample due
    QDateTime lastSample_;      // standard time of the last sample in the open block
};

} // namespace sim
