#include "web/local_time.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

namespace web {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kJulianDayOf1970 = 2'440'588;

} // namespace

std::int64_t wallMs(const QDate& date, const QTime& time)
{
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * kDayMs
           + time.msecsSinceStartOfDay();
}

std::int64_t wallMs(const QDateTime& wallClock)
{
    return wallMs(wallClock.date(), wallClock.time());
}

SiteZone::SiteZone(QTimeZone zone) : zone_(zone.isValid() ? std::move(zone) : QTimeZone::utc()) {}

SiteZone SiteZone::system()
{
    return SiteZone(QTimeZone::systemTimeZone());
}

QString SiteZone::ianaName() const
{
    const QByteArray id = zone_.id();
    // Qt names a zone it only knows by its offset "UTC+02:00"; browsers take IANA names.
    if (id.isEmpty() || id.startsWith("UTC") || id == "localtime")
        return QStringLiteral("UTC");
    return QString::fromLatin1(id);
}

int SiteZone::offsetAt(std::int64_t utcMs) const
{
    return zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()));
}

QDateTime SiteZone::wallClockAt(std::int64_t utcMs) const
{
    const std::int64_t wall = utcMs + std::int64_t{offsetAt(utcMs)} * 1000;
    return QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
}

QString SiteZone::isoText(std::int64_t utcMs) const
{
    return web::isoText(utcMs, offsetAt(utcMs));
}

QString isoText(std::int64_t utcMs, int offsetSeconds)
{
    const std::int64_t wall = utcMs + std::int64_t{offsetSeconds} * 1000;
    const std::int64_t day = wall >= 0 ? wall / kDayMs : -((-wall + kDayMs - 1) / kDayMs);
    const int msOfDay = static_cast<int>(wall - day * kDayMs);
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    QDate::fromJulianDay(day + kJulianDayOf1970).getDate(&year, &month, &dayOfMonth);
    const int minutes = std::abs(offsetSeconds) / 60;
    if (year < 1 || year > 9999) {
        // Outside the four digits of a year: as Qt writes it.
        return QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc())
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               + QStringLiteral("%1%2:%3")
                     .arg(QChar(offsetSeconds < 0 ? u'-' : u'+'))
                     .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                     .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    char text[] = "0000-00-00T00:00:00+00:00";
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, dayOfMonth, 2);
    put(11, msOfDay / 3'600'000, 2);
    put(14, msOfDay / 60'000 % 60, 2);
    put(17, msOfDay / 1000 % 60, 2);
    text[19] = offsetSeconds < 0 ? '-' : '+';
    put(20, minutes / 60, 2);
    put(23, minutes % 60, 2);
    return QString::fromLatin1(text, sizeof(text) - 1);
}

WallClockMap::WallClockMap(const SiteZone& site, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    // A day on each side: wall-clock times near the ends may belong just outside.
    const std::int64_t from = fromUtcMs - kDayMs;
    const std::int64_t to = toUtcMs + kDayMs;
    segments_.push_back({std::numeric_limits<std::int64_t>::min(), site.offsetAt(from) * 1000});
    const QTimeZone& zone = site.zone();
    if (!zone.hasTransitions())
        return;
    for (const QTimeZone::OffsetData& t :
         zone.transitions(QDateTime::fromMSecsSinceEpoch(from, QTimeZone::utc()),
                          QDateTime::fromMSecsSinceEpoch(to, QTimeZone::utc()))) {
        const int offset = t.offsetFromUtc * 1000;
        if (offset != segments_.back().offsetMs)
            segments_.push_back({t.atUtc.toMSecsSinceEpoch(), offset});
    }
}

WallClockMap::Instants WallClockMap::instants(std::int64_t wall) const
{
    // Each segment's offset applies when the instant it gives lies inside the segment.
    std::optional<Instants> found;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::int64_t utc = wall - segments_[i].offsetMs;
        const bool afterStart = utc >= segments_[i].fromUtcMs;
        const bool beforeEnd = i + 1 == segments_.size() || utc < segments_[i + 1].fromUtcMs;
        if (!afterStart || !beforeEnd)
            continue;
        if (!found)
            found = Instants{utc, utc};
        found->earlier = std::min(found->earlier, utc);
        found->later = std::max(found->later, utc);
    }
    if (!found) {
        // A wall-clock time that does not exist (skipped at a spring change): the offset
        // before the change, as a clock not yet put forward would read it.
        const auto next = std::upper_bound(
            segments_.begin(), segments_.end(), wall,
            [](std::int64_t w, const Segment& s) { return w - s.offsetMs < s.fromUtcMs; });
        const Segment& before = next == segments_.begin() ? *next : *(next - 1);
        return {wall - before.offsetMs, wall - before.offsetMs};
    }
    return *found;
}

int WallClockMap::offsetAt(std::int64_t utcMs) const
{
    const auto next =
        std::upper_bound(segments_.begin(), segments_.end(), utcMs,
                         [](std::int64_t utc, const Segment& s) { return utc < s.fromUtcMs; });
    // The first segment starts at the beginning of time: `next` is never the first.
    return (next - 1)->offsetMs / 1000;
}

InstantOrder::InstantOrder(const WallClockMap& map, Emit out) : map_(map), emit_(std::move(out)) {}

void InstantOrder::add(const Row& row)
{
    const WallClockMap::Instants at = map_.instants(row.wallMs);
    if (at.ambiguous()) {
        held_.push_back(row);
        return;
    }
    flush();
    emit_(at.earlier, row);
}

void InstantOrder::finish()
{
    flush();
}

void InstantOrder::flush()
{
    if (held_.empty())
        return;
    // Per series in the order the unit wrote them: the wall clock runs on, then turns
    // back by the change; what comes before the turn is the first pass of the hour.
    // A series with no turn is taken as the first pass.
    std::map<int, std::vector<Row>> bySeries;
    for (const Row& row : held_)
        bySeries[row.series].push_back(row);
    held_.clear();
    std::vector<std::pair<std::int64_t, Row>> timed;
    for (auto& [series, rows] : bySeries) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.number < b.number; });
        bool turned = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && rows[i].wallMs < rows[i - 1].wallMs)
                turned = true;
            const WallClockMap::Instants at = map_.instants(rows[i].wallMs);
            timed.emplace_back(turned ? at.later : at.earlier, rows[i]);
        }
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [utc, row] : timed)
        emit_(utc, row);
}

} // namespace web
