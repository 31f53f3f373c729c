#include "web/answers.h"

#include "store/history.h"
#include "store/terminal_view.h"
#include "web/decimate.h"
#include "web/lookup.h"
#include "web/texts.h"
#include "web/views.h"

#include <QJsonArray>
#include <algorithm>
#include <optional>

namespace web {

namespace {

// How much of a period a chart reads at a time.
constexpr std::int64_t kChartReadMs = 31 * kDayMs;

} // namespace

JsonAnswer chartAnswer(store::Database& db, const SiteZone& site, const ChartQuery& q)
{
    QJsonArray series;
    bool raw = true;
    std::int64_t samples = 0;
    std::optional<std::int64_t> spanFrom, spanTo;
    {
        const std::vector<store::UnitView> all = store::unitsView(db);
        const store::UnitView& unit = findUnit(all, q.serial);
        const WallClockMap map(site, q.period.fromMs, q.period.toMs);
        const store::LocalPeriod wall = wallPeriod(site, q.period, kHourMs);
        for (int number : q.sensors) {
            const store::SensorView& sensor = findSensor(unit, number);
            if (const auto span = store::recordsSpan(db, q.serial, number)) {
                const std::int64_t first = utcOfWallClock(site, span->from);
                const std::int64_t last = utcOfWallClock(site, span->to);
                spanFrom = std::min(spanFrom.value_or(first), first);
                spanTo = std::max(spanTo.value_or(last), last);
            }
            Decimator decimator(q.period.fromMs, q.period.toMs, q.width);
            InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
                if (utc >= q.period.fromMs && utc <= q.period.toMs)
                    decimator.add(utc, row.value);
            });
            // A month at a time, the months' rows in the same order as the period's: on
            // PostgreSQL a query's rows arrive all at once, and a year of one-minute
            // records held some 110 MB.
            const std::int64_t last = wallMs(wall.to);
            for (std::int64_t from = wallMs(wall.from); from <= last; from += kChartReadMs) {
                const std::int64_t to = std::min(from + kChartReadMs - 1000, last);
                store::forEachRecord(db, q.serial, number, {wallClock(from), wallClock(to)},
                                     [&](const store::RecordPoint& p) {
                                         order.add({0, wallMs(p.date, p.time), p.number, p.value});
                                         return true;
                                     });
            }
            order.finish();
            const std::vector<ChartItem> items = decimator.finish();
            raw = raw && decimator.raw();
            samples += decimator.sampleCount();
            const QJsonValue null(QJsonValue::Null);
            series.append(QJsonObject{
                {QStringLiteral("sensor"), number},
                {QStringLiteral("name"), sensorLabel(sensor)},
                {QStringLiteral("type"), sensor.type},
                {QStringLiteral("unit"), text::sensorUnit(sensor.type)},
                {QStringLiteral("limits"),
                 QJsonObject{{QStringLiteral("min"),
                              sensor.minLimitUsed ? QJsonValue(sensor.minLimit) : null},
                             {QStringLiteral("max"),
                              sensor.maxLimitUsed ? QJsonValue(sensor.maxLimit) : null}}},
                {QStringLiteral("points"), pointsJson(items)},
            });
        }
    }
    QJsonValue span(QJsonValue::Null);
    if (spanFrom)
        span = QJsonObject{{QStringLiteral("from"), static_cast<double>(*spanFrom)},
                           {QStringLiteral("to"), static_cast<double>(*spanTo)}};
    if (samples == 0) {
        QJsonObject body{{QStringLiteral("error"),
                          spanFrom ? QStringLiteral("Δεν υπάρχουν μετρήσεις σε αυτή την περίοδο. "
                                                    "Υπάρχουν μετρήσεις από %1 έως %2.")
                                         .arg(site.isoText(*spanFrom), site.isoText(*spanTo))
                                   : QStringLiteral("Δεν υπάρχουν ακόμη μετρήσεις.")},
                         {QStringLiteral("span"), span}};
        return {404, body};
    }
    return {200,
            {{QStringLiteral("from"), static_cast<double>(q.period.fromMs)},
             {QStringLiteral("to"), static_cast<double>(q.period.toMs)},
             {QStringLiteral("raw"), raw},
             {QStringLiteral("span"), span},
             {QStringLiteral("series"), series}}};
}

JsonAnswer eventsAnswer(store::Database& db, const SiteZone& site, const EventsQuery& q)
{
    QJsonArray rows;
    std::int64_t total = 0;
    [&] {
        const std::vector<store::UnitView> all = store::unitsView(db);
        if (!q.serial.isEmpty())
            findUnit(all, q.serial);
        const std::int64_t offset = std::int64_t{q.page - 1} * q.size;
        if (q.kind == EventKindParam::Mains) {
            // The units' own short lists: a few rows each, paged here.
            std::vector<QJsonObject> listed;
            for (const store::UnitView& u : all) {
                if (!q.serial.isEmpty() && u.serial != q.serial)
                    continue;
                for (const store::MainsEventRow& e : store::mainsEvents(db, u.serial))
                    if (inPeriod(site, e, q.period))
                        listed.push_back(mainsEventJson(e, u, site));
            }
            std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                return a.value(QLatin1String("time")).toString()
                       > b.value(QLatin1String("time")).toString();
            });
            total = static_cast<std::int64_t>(listed.size());
            for (std::int64_t i = offset; i < total && i < offset + q.size; ++i)
                rows.append(listed[static_cast<std::size_t>(i)]);
            return;
        }
        const store::EventFilter filter{q.serial, wallPeriod(site, q.period, 0), storeKind(q.kind)};
        total = store::countEvents(db, filter);
        if (offset < total)
            for (const store::EventLogRow& e : store::eventsPage(db, filter, offset, q.size))
                rows.append(eventJson(e, all, site));
    }();
    const std::int64_t pages = (total + q.size - 1) / q.size;
    if (q.page > std::max<std::int64_t>(pages, 1))
        throw Refusal{404, QStringLiteral("Η σελίδα %1 δεν υπάρχει: τα συμβάντα της επιλογής "
                                          "χωρούν σε %2 σελίδες.")
                               .arg(q.page)
                               .arg(pages)};
    return {200,
            {{QStringLiteral("page"), q.page},
             {QStringLiteral("pages"), static_cast<double>(pages)},
             {QStringLiteral("total"), static_cast<double>(total)},
             {QStringLiteral("rows"), rows}}};
}

} // namespace web
