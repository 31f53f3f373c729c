#include "sim/memory_file.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr int kSummerShiftSecs = 3600;
constexpr int kSwitchHour = 3; // standard time of both switches
constexpr int kSamplesPerPage = 15 + (kPageBytes / kBlockBytes - 1) * 17;

std::array<std::uint8_t, 3> serialBytes(std::uint32_t serial)
{
    return {std::uint8_t(serial & 0xFF), std::uint8_t((serial >> 8) & 0xFF),
            std::uint8_t((serial >> 16) & 0xFF)};
}

std::uint8_t clampByte(int v)
{
    return std::uint8_t(std::clamp(v, 0, 255));
}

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

std::array<std::uint8_t, 2> encodeTenths(double value)
{
    const long magnitude = std::min(std::lround(std::fabs(value) * 10.0), 0x1FFFL);
    std::uint8_t high = std::uint8_t(magnitude >> 8);
    if (value < 0 && magnitude > 0)
        high |= 0x20;
    return {high, std::uint8_t(magnitude & 0xFF)};
}

std::array<std::uint8_t, 5> encodeStamp(const QDateTime& shown)
{
    const QDate d = shown.date();
    const QTime t = shown.time();
    return {clampByte(t.hour()), clampByte(t.minute()), clampByte(d.day()), clampByte(d.month()),
            clampByte(d.year() - 2000)};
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
        p.assign(kPageBytes, 0xFF);
    return p;
}

std::optional<HalfPage> MemoryFile::readHalf(int pageIndex, int offset, int corruptBlock) const
{
    if (pageIndex < 0 || pageIndex >= ringPages_ || (offset != 0 && offset != kHalfPageBytes))
        return std::nullopt;
    HalfPage half;
    half.fill(0xFF);
    const auto& p = pages_[std::size_t(pageIndex)];
    if (!p.empty())
        std::copy_n(p.begin() + offset, kHalfPageBytes, half.begin());
    for (int b = 0; b < kBlocksPerHalf; ++b) {
        const int base = b * kBlockBytes;
        std::uint8_t x = 0;
        for (int i = 0; i < kBlockBytes - 1; ++i)
            x ^= half[std::size_t(base + i)];
        if (b == corruptBlock)
            x = std::uint8_t(~x);
        half[std::size_t(base + kBlockBytes - 1)] = x;
    }
    return half;
}

std::uint8_t MemoryFile::byteAt(int pageIndex, int offset) const
{
    if (pageIndex < 0 || pageIndex >= ringPages_ || offset < 0 || offset >= kPageBytes)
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
        if (pos_.bytesWritten % kBlockBytes == kBlockBytes - 1)
            ++pos_.bytesWritten;
        if (pos_.bytesWritten >= kPageBytes)
            throw std::logic_error("write past the end of a memory page");
        p[std::size_t(pos_.bytesWritten++)] = byte;
    }
    if (pos_.bytesWritten % kBlockBytes == kBlockBytes - 1)
        ++pos_.bytesWritten;
}

void MemoryFile::closeBlock()
{
    const int inBlock = pos_.bytesWritten % kBlockBytes;
    if (inBlock != 0)
        pos_.bytesWritten += kBlockBytes - inBlock;
}

// ---- event file -----------------------------------------------------------

EventEntry EventEntry::sensor(int sensor, bool condition, double value, const ShownTime& when)
{
    if (sensor < 1 || sensor > 32)
        throw std::invalid_argument("sensor number " + std::to_string(sensor) + " outside 1..32");
    EventEntry e;
    e.bytes[0] = std::uint8_t((sensor - 1) | (condition ? 0x20 : 0));
    const auto tenths = encodeTenths(value);
    std::copy(tenths.begin(), tenths.end(), e.bytes.begin() + 1);
    const auto stamp = encodeStamp(when.shown);
    std::copy(stamp.begin(), stamp.end(), e.bytes.begin() + 3);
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
    const auto stamp = encodeStamp(when.shown);
    std::copy(stamp.begin(), stamp.end(), e.bytes.begin() + 3);
    e.bytes[8] = when.summer ? 1 : 0;
    return e;
}

EventFile::EventFile(std::uint32_t serial, int startPage)
    : file_(kEventRingPages, serial, startPage)
{
}

void EventFile::append(const EventEntry& entry)
{
    if (file_.roomInPage() == 0)
        file_.startNextPage();
    const int written = file_.position().bytesWritten;
    if (written % kBlockBytes == 0) {
        // Every block header carries the page serial; the server reads it from
        // the first block of a page only.
        const auto serial = serialBytes(file_.position().lastPageSerial);
        const std::array<std::uint8_t, 7> header{
            0x00, std::uint8_t(written / kBlockBytes), serial[0], serial[1], serial[2], 0, 0};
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
    : file_(kRecordsRingPages, serial, startPage), interval_(1)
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
        appendSample(next_, source_(next_));
        next_ = next_.addSecs(step);
    }
}

void RecordsFile::appendSample(const QDateTime& standard, std::optional<double> value)
{
    const bool continues = lastSample_.isValid() && file_.position().bytesWritten % kBlockBytes != 0
                           && lastSample_.addSecs(std::int64_t(interval_) * 60) == standard;
    if (!continues)
        openBlock(standard);
    const std::array<std::uint8_t, 2> empty{0xFF, 0xFF};
    file_.append(value ? encodeTenths(*value) : empty);
    lastSample_ = standard;
}

void RecordsFile::openBlock(const QDateTime& standard)
{
    file_.closeBlock();
    if (file_.roomInPage() == 0)
        file_.startNextPage();
    const ShownTime when = showTime(standard);
    const auto stamp = encodeStamp(when.shown);
    std::vector<std::uint8_t> header;
    header.push_back(0x00);
    if (file_.position().bytesWritten == 0) {
        header.push_back(0x00);
        const auto serial = serialBytes(file_.position().lastPageSerial);
        header.insert(header.end(), serial.begin(), serial.end());
    }
    header.insert(header.end(), stamp.begin(), stamp.end());
    header.push_back(when.summer ? 1 : 0);
    header.push_back(std::uint8_t(interval_ & 0xFF));
    header.push_back(std::uint8_t(interval_ >> 8));
    file_.append(header);
}

} // namespace sim
