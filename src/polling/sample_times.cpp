#include "polling/sample_times.h"

#include <cstdint>

namespace polling {

namespace {

constexpr int kSwitchHour = 3;
constexpr int kSecondsPerHour = 3600;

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

} // namespace

SampleTime nextSample(const SampleTime& previous, int intervalMinutes)
{
    if (!previous.at.isValid())
        return previous;
    QDateTime t = wallClock(previous.at).addSecs(std::int64_t(intervalMinutes) * 60);
    bool summer = previous.summer;
    const QDateTime begins = lastSundayAt(t.date().year(), 3, kSwitchHour);
    const QDateTime ends = lastSundayAt(t.date().year(), 10, kSwitchHour + 1);
    if (t >= begins && !summer && t < ends.addSecs(-kSecondsPerHour)) {
        summer = true;
        t = t.addSecs(kSecondsPerHour);
    } else if (summer && t >= ends) {
        summer = false;
        t = t.addSecs(-kSecondsPerHour);
    }
    return {QDateTime(t.date(), t.time()), summer};
}

} // namespace polling
