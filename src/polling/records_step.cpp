#include "polling/records_step.h"

#include "link/fields.h"

namespace polling {

namespace {

// A block of samples; the first block of a page also carries the page serial number.
struct BlockLayout {
    int stamp;       // start time (5 bytes) and summer-time flag
    int interval;    // minutes, 16-bit
    int firstSample; // 2-byte samples from here to the end of the block's data
};
constexpr BlockLayout kFirstOfPage{5, 11, 13};
constexpr BlockLayout kOrdinary{1, 7, 9};
constexpr int kSampleBytes = 2;
constexpr std::uint8_t kEmptySample = 255;
constexpr int kSensorStateFirstPage = 90; // in the reply of SensorSettingsAndState

constexpr int kSwitchHour = 3;

// Wall-clock arithmetic: the unit's clock is carried as UTC so that the host's own
// changes of summer time never shift it.
QDateTime wallClock(const QDateTime& t)
{
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

QDateTime lastSundayAt(int year, int month, int hour)
{
    QDate day(year, month, QDate(year, month, 1).daysInMonth());
    while (day.dayOfWeek() != Qt::Sunday)
        day = day.addDays(-1);
    return QDateTime(day, QTime(hour, 0), Qt::UTC);
}

link::Result firstRecordsPage(link::SerialLine& line, int selector, int& firstPage)
{
    link::CommandFrame frame{};
    frame[0] = link::code(link::Command::SensorSettingsAndState);
    link::WriteByte(frame, 1, selector);
    link::ReplyBuffer reply{};
    const link::Result result = link::SendCommand(line, frame, reply, 2);
    if (result == link::Result::Ok)
        firstPage = link::ReadWord(reply, kSensorStateFirstPage);
    return result;
}

// Copies the next half page of one sensor's file; Ok when nothing is new.
link::Result copyRecords(VisitContext& context, const store::RecordsFile& sensor)
{
    const int selector = sensor.sensor - 1;
    const PagedFile file{link::kRecordsRingPages, selector, *sensor.unit, sensor.cursor.page,
                         [&context, selector](int& firstPage) {
                             return firstRecordsPage(context.line, selector, firstPage);
                         }};
    const HalfPageResult read = readHalfPage(context.line, file);
    if (read.result != link::Result::Ok || !read.taken)
        return read.result;
    std::vector<store::RecordRow> rows = recordsOf(*read.taken);
    std::int64_t number = sensor.cursor.lastNumber;
    for (store::RecordRow& row : rows)
        row.number = ++number;
    store::storeRecords(context.db, context.unit.SyI_Serialnumber, sensor.sensor, sensor.sensorType,
                        rows, {cursorAfter(read.taken->plan), number});
    context.counts.records += static_cast<int>(rows.size());
    // Readers see the commit at once (WAL); the log is checkpointed once per visit.
    yieldToEvents();
    return link::Result::Ok;
}

} // namespace

SampleTime nextSample(const SampleTime& previous, int intervalMinutes)
{
    if (!previous.at.isValid())
        return previous;
    QDateTime t = wallClock(previous.at).addSecs(std::int64_t(intervalMinutes) * 60);
    bool summer = previous.summer;
    const QDateTime begins = lastSundayAt(t.date().year(), 3, kSwitchHour);
    const QDateTime ends = lastSundayAt(t.date().year(), 10, kSwitchHour + 1);
    if (t >= begins && !summer && t < ends.addSecs(-3600)) {
        summer = true;
        t = t.addSecs(3600);
    } else if (summer && t >= ends) {
        summer = false;
        t = t.addSecs(-3600);
    }
    return {QDateTime(t.date(), t.time()), summer};
}

std::vector<store::RecordRow> recordsOf(const TakenHalf& half)
{
    const link::Bytes bytes(half.bytes);
    std::vector<store::RecordRow> rows;
    for (const int block : half.goodBlocks()) {
        const int base = block * link::kBlockBytes;
        const BlockLayout& layout = half.plan.offset == 0 && block == 0 ? kFirstOfPage : kOrdinary;
        const link::StampWithFlag start = link::ReadStampWithFlag(bytes, base + layout.stamp);
        const int interval = link::ReadWord(bytes, base + layout.interval);
        SampleTime time{start.Stamp, start.Flag};
        for (int at = base + layout.firstSample; at + kSampleBytes <= base + link::kBlockDataBytes;
             at += kSampleBytes) {
            if (at > base + layout.firstSample)
                time = nextSample(time, interval);
            if (half.isNew(at, kSampleBytes)
                && half.bytes[static_cast<std::size_t>(at)] != kEmptySample)
                rows.push_back({time.at, link::ReadTenths(bytes, at), 0});
        }
    }
    return rows;
}

link::Result recordsStep(VisitContext& context)
{
    if (context.downloadsBlocked)
        return link::Result::Ok;
    for (const store::RecordsFile& sensor :
         store::recordsFiles(context.db, context.unit.SyI_Serialnumber)) {
        if (!sensor.unit)
            continue;
        if (const link::Result r = copyRecords(context, sensor); r != link::Result::Ok)
            return r;
    }
    return link::Result::Ok;
}

} // namespace polling
