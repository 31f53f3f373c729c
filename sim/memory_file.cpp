#include "sim/memory_file.h"

#include "link/fields.h"
#include "link/frame.h"

#include <QDate>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr int kSummerShiftSecs = 3600;
constexpr int kSwitchHour = 3; // standard time of both switches
constexpr int kSamplesPerPage = 15 + (link::kPageBytes / link::kBlockBytes - 1) * 17;

} // namespace

// ---- calendar -------------------------------------------------------------

QDateTime lastSunday(int year, int month)
{
    QDate day(year, month, QDate(year, month, 1).daysInMonth());
    while (day.dayOfWeek() != Qt::Sunday)
        day = day.addDays(-1);
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

bool isSummerTime(const QDateTime& standard)
{
    const int year = standard.date().year();
    const QDateTime begins = lastSunday(year, 3).addSecs(kSwitchHour * 3600);
    const QDateTime ends = lastSunday(year, 10).addSecs(kSwitchHour * 3600);
    return standard >= begins && standard < ends;
}

ShownTime showTime(const QDateTime& standard)
{
    const bool summer = isSummerTime(standard);
    return {summer ? standard.addSecs(kSummerShiftSecs) : standard, summer};
}

QDateTime standardFromShown(const QDateTime& shown)
{
    const QDateTime earlier = shown.addSecs(-kSummerShiftSecs);
    return isSummerTime(earlier) ? earlier : shown;
}

QDateTime standardTimeAt(std::int64_t epochMs, int utcOffsetMinutes)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs + std::int64_t(utcOffsetMinutes) * 60'000,
                                          Qt::UTC);
}

// ---- the ring of pages ----------------------------------------------------

MemoryFile::MemoryFile(int ringPages, std::uint32_t serial, int startPage) : ringPages_(ringPages)
{
    if (ringPages < 1)
        throw std::invalid_argument("memory file needs at least one page");
    pages_.resize(std::size_t(ringPages));
    clear(serial, startPage);
}

void MemoryFile::clear(std::uint32_t serial, int startPage)
{
    if (startPage < 0 || startPage >= ringPages_)
        throw std::invalid_argument("start page " + std::to_string(startPage)
                                    + " outside the ring");
    for (auto& p : pages_)
        p.clear();
    pos_ = {startPage, startPage, 0, serial};
}

std::vector<std::uint8_t>& MemoryFile::page(int index)
{
    auto& p = pages_[std::size_t(index)];
    if (p.empty())
        p.assign(link::kPageBytes, 0xFF);
    return p;
}

std::optional<HalfPage> MemoryFile::readHalf(int pageIndex, int offset, int corruptBlock) const
{
    if (pageIndex < 0 || pageIndex >= ringPages_ || (offset != 0 && offset != link::kHalfPageBytes))
        return std::nullopt;
    HalfPage half;
    half.fill(0xFF);
    const auto& p = pages_[std::size_t(pageIndex)];
    if (!p.empty())
        std::copy_n(p.begin() + offset, link::kHalfPageBytes, half.begin());
    for (int b = 0; b < link::kBlocksPerHalf; ++b) {
        const int base = b * link::kBlockBytes;
        std::uint8_t x = link::xorOf(half, base, base + link::kBlockDataBytes);
        if (b == corruptBlock)
            x = std::uint8_t(~x);
        half[std::size_t(base + link::kBlockBytes - 1)] = x;
    }
    return half;
}

std::uint8_t MemoryFile::byteAt(int pageIndex, int offset) const
{
    if (pageIndex < 0 || pageIndex >= ringPages_ || offset < 0 || offset >= link::kPageBytes)
        throw std::out_of_range("byte outside the memory file");
    const auto& p = pages_[std::size_t(pageIndex)];
    return p.empty() ? std::uint8_t(0xFF) : p[std::size_t(offset)];
}

void MemoryFile::startNextPage()
{
    const int next = (pos_.lastPage + 1) % ringPages_;
    if (next == pos_.firstPage)
        pos_.firstPage = (pos_.firstPage + 1) % ringPages_;
    pages_[std::size_t(next)].clear();
    pos_.lastPage = next;
    pos_.lastPageSerial += 1;
    pos_.bytesWritten = 0;
}

void MemoryFile::append(std::span<const std::uint8_t> data)
{
    auto& p = page(pos_.lastPage);
    for (const std::uint8_t byte : data) {
        if (pos_.bytesWritten % link::kBlockBytes == link::kBlockBytes - 1)
            ++pos_.bytesWritten;
        if (pos_.bytesWritten >= link::kPageBytes)
            throw std::logic_error("write past the end of a memory page");
        p[std::size_t(pos_.bytesWritten++)] = byte;
    }
    if (pos_.bytesWritten % link::kBlockBytes == link::kBlockBytes - 1)
        ++pos_.bytesWritten;
}

void MemoryFile::closeBlock()
{
    const int inBlock = pos_.bytesWritten % link::kBlockBytes;
    if (inBlock != 0)
        pos_.bytesWritten += link::kBlockBytes - inBlock;
}

// ---- event file -----------------------------------------------------------

EventEntry EventEntry::sensor(int sensor, bool condition, double value, const ShownTime& when)
{
    if (sensor < 1 || sensor > 32)
        throw std::invalid_argument("sensor number " + std::to_string(sensor) + " outside 1..32");
    EventEntry e;
    e.bytes[0] = std::uint8_t((sensor - 1) | (condition ? 0x20 : 0));
    link::writeTenths(e.bytes, 1, value);
    link::writeStamp(e.bytes, 3, when.shown);
    e.bytes[8] = when.summer ? 1 : 0;
    return e;
}

EventEntry EventEntry::unit(int kind, std::uint8_t condition, const ShownTime& when)
{
    if (kind < 0 || kind > 31)
        throw std::invalid_argument("unit event kind " + std::to_string(kind) + " outside 0..31");
    EventEntry e;
    e.bytes[0] = std::uint8_t(0x40 | kind);
    e.bytes[1] = condition;
    e.bytes[2] = 0;
    link::writeStamp(e.bytes, 3, when.shown);
    e.bytes[8] = when.summer ? 1 : 0;
    return e;
}

EventFile::EventFile(std::uint32_t serial, int startPage)
    : file_(link::kEventRingPages, serial, startPage)
{
}

void EventFile::append(const EventEntry& entry)
{
    if (file_.roomInPage() == 0)
        file_.startNextPage();
    const int written = file_.position().bytesWritten;
    if (written % link::kBlockBytes == 0) {
        // Every block header carries the page serial; the server reads it from
        // the first block of a page only.
        std::array<std::uint8_t, 7> header{0x00, std::uint8_t(written / link::kBlockBytes)};
        link::writeLong24(header, link::kPageSerialOffset, file_.position().lastPageSerial);
        file_.append(header);
    }
    file_.append(entry.bytes);
}

void EventFile::appendSeries(int count, const QDateTime& from, int sensors)
{
    if (sensors < 1 || sensors > 32)
        throw std::invalid_argument("sensor count outside 1..32");
    for (int i = 0; i < count; ++i) {
        const ShownTime when = showTime(from.addSecs(60LL * i));
        append(EventEntry::sensor(i % sensors + 1, (i / sensors) % 2 == 0, 20.0 + (i % 50) / 10.0,
                                  when));
    }
}

// ---- records file ---------------------------------------------------------

RecordsFile::RecordsFile(int intervalMinutes, std::uint32_t serial, int startPage)
    : file_(link::kRecordsRingPages, serial, startPage), interval_(1)
{
    setInterval(intervalMinutes);
    setSource({});
}

void RecordsFile::setInterval(int minutes)
{
    if (minutes < 1 || minutes > 1440)
        throw std::invalid_argument("logging interval " + std::to_string(minutes)
                                    + " outside 1..1440 minutes");
    interval_ = minutes;
    lastSample_ = QDateTime();
}

void RecordsFile::setSource(SampleSource source)
{
    if (source) {
        source_ = std::move(source);
        return;
    }
    source_ = [](const QDateTime& t) -> std::optional<double> {
        return 20.0 + double((t.toSecsSinceEpoch() / 60) % 50) / 10.0;
    };
}

void RecordsFile::setSpike(const QDateTime& standard, double value)
{
    spikeAt_ = standard;
    spikeValue_ = value;
}

void RecordsFile::setGap(const QDateTime& from, const QDateTime& to)
{
    gapFrom_ = from;
    gapTo_ = to;
}

void RecordsFile::start(const QDateTime& standard)
{
    next_ = standard;
    lastSample_ = QDateTime();
}

void RecordsFile::advanceTo(const QDateTime& standardNow)
{
    if (!started() || standardNow < next_)
        return;
    const std::int64_t step = std::int64_t(interval_) * 60;
    const std::int64_t due = next_.secsTo(standardNow) / step + 1;
    const std::int64_t capacity = std::int64_t(kSamplesPerPage) * file_.ringPages();
    if (due > capacity)
        next_ = next_.addSecs((due - capacity) * step);
    while (next_ <= standardNow) {
        const QDateTime following = next_.addSecs(step);
        const bool spiked = spikeAt_.isValid() && next_ <= spikeAt_ && spikeAt_ < following;
        const bool missing = gapFrom_.isValid() && gapFrom_ <= next_ && next_ < gapTo_;
        if (!missing)
            appendSample(next_, spiked ? std::optional<double>(spikeValue_) : source_(next_));
        next_ = following;
    }
}

void RecordsFile::appendSample(const QDateTime& standard, std::optional<double> value)
{
    const bool continues = lastSample_.isValid()
                           && file_.position().bytesWritten % link::kBlockBytes != 0
                           && lastSample_.addSecs(std::int64_t(interval_) * 60) == standard;
    if (!continues)
        openBlock(standard);
    std::array<std::uint8_t, 2> sample{0xFF, 0xFF}; // an empty sample
    if (value)
        link::writeTenths(sample, 0, *value);
    file_.append(sample);
    lastSample_ = standard;
}

void RecordsFile::openBlock(const QDateTime& standard)
{
    file_.closeBlock();
    if (file_.roomInPage() == 0)
        file_.startNextPage();
    const ShownTime when = showTime(standard);
    // The first block of a page carries the page serial before the start time.
    const bool firstOfPage = file_.position().bytesWritten == 0;
    std::vector<std::uint8_t> header(firstOfPage ? 13 : 9, 0);
    const int stampAt = firstOfPage ? 5 : 1;
    if (firstOfPage)
        link::writeLong24(header, link::kPageSerialOffset, file_.position().lastPageSerial);
    link::writeStamp(header, stampAt, when.shown);
    header[std::size_t(stampAt + 5)] = when.summer ? 1 : 0;
    link::writeWord(header, stampAt + 6, interval_);
    file_.append(header);
}

} // namespace sim
