#include "web/local_time.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

namespace web {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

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
    const int offset = offsetAt(utcMs);
    const QDateTime wall =
        QDateTime::fromMSecsSinceEpoch(utcMs + std::int64_t{offset} * 1000, QTimeZone::utc());
    const int minutes = std::abs(offset) / 60;
    return wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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
    std::vector<std::int64_t> found;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::int64_t utc = wall - segments_[i].offsetMs;
        const bool afterStart = utc >= segments_[i].fromUtcMs;
        const bool beforeEnd = i + 1 == segments_.size() || utc < segments_[i + 1].fromUtcMs;
        if (afterStart && beforeEnd)
            found.push_back(utc);
    }
    if (found.empty()) {
        // A wall-clock time that does not exist (skipped at a spring change): the offset
        // before the change, as a clock not yet put forward would read it.
        const auto next = std::upper_bound(
            segments_.begin(), segments_.end(), wall,
            [](std::int64_t w, const Segment& s) { return w - s.offsetMs < s.fromUtcMs; });
        const Segment& before = next == segments_.begin() ? *next : *(next - 1);
        return {wall - before.offsetMs, wall - before.offsetMs};
    }
    return {*std::min_element(found.begin(), found.end()),
            *std::max_element(found.begin(), found.end())};
}

InstantOrder::InstantOrder(const WallClockMap& map, Emit out) : map_(map), emit_(std::move(out)) {}

void InstantOrder::add(const Row& row)
{
    if (map_.instants(row.wallMs).ambiguous()) {
        held_.push_back(row);
        return;
    }
    flush();
    emit_(map_.instants(row.wallMs).earlier, row);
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
