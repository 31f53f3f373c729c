#pragma once
// Helpers of the browser terminal's tests: instants written as dates, the site's zone
// named outright (whatever the computer's own is), readable QStrings in failures.

#include "web/local_time.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <cstdint>
#include <ostream>

// QStrings in failure messages, and as values gtest prints (as text, not as a list of
// characters).
inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << s;
}

namespace webtest {

inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

inline std::int64_t utcMs(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc())
        .toMSecsSinceEpoch();
}

inline const QTimeZone& athens()
{
    static const QTimeZone zone("Europe/Athens");
    return zone;
}

inline web::SiteZone athensSite()
{
    return web::SiteZone(athens());
}

// An instant as Athens shows it, "2026-10-25T03:30:00+03:00": Qt's own formatting,
// apart from the program's.
inline QString athensIso(std::int64_t utc)
{
    return QDateTime::fromMSecsSinceEpoch(utc, athens()).toString(Qt::ISODate);
}

// The wall clock of Athens at an instant, as a unit keeps it and the database stores it.
inline QDateTime athensWallClock(std::int64_t utc)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utc, athens());
    return {local.date(), local.time()};
}

} // namespace webtest
