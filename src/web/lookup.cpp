#include "web/lookup.h"

#include <QTimeZone>

namespace web {

QDateTime wallClock(std::int64_t wall)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
    return QDateTime(utc.date(), utc.time());
}

store::LocalPeriod wallPeriod(const SiteZone& site, const Period& p, std::int64_t margin)
{
    const std::int64_t from = p.fromMs + std::int64_t{site.offsetAt(p.fromMs)} * 1000 - margin;
    const std::int64_t to = p.toMs + std::int64_t{site.offsetAt(p.toMs)} * 1000 + margin;
    return {wallClock(from), wallClock(to)};
}

std::int64_t utcOfWallClock(const SiteZone& site, const QDateTime& t)
{
    const std::int64_t wall = wallMs(t);
    return WallClockMap(site, wall - kDayMs, wall + kDayMs).instants(wall).earlier;
}

bool inPeriod(const SiteZone& site, const store::MainsEventRow& e, const Period& p)
{
    if (!e.at.isValid())
        return true;
    const std::int64_t at = utcOfWallClock(site, e.at);
    return at >= p.fromMs && at <= p.toMs;
}

const store::UnitView& findUnit(const std::vector<store::UnitView>& units, const QString& serial)
{
    for (const store::UnitView& u : units)
        if (u.serial == serial)
            return u;
    throw Refusal{404,
                  QStringLiteral("Δεν υπάρχει μονάδα σε χρήση με σειριακό αριθμό %1.").arg(serial)};
}

const store::SensorView& findSensor(const store::UnitView& unit, int number)
{
    for (const store::SensorView& s : unit.sensors)
        if (s.number == number && s.used)
            return s;
    throw Refusal{
        404,
        QStringLiteral("Η μονάδα %1 δεν έχει αισθητήρα %2 σε χρήση.").arg(unit.serial).arg(number)};
}

QString sensorLabel(const store::SensorView& s)
{
    return s.name.isEmpty() ? QStringLiteral("Αισθητήρας %1").arg(s.number) : s.name;
}

QString unitLabel(const store::UnitView& u)
{
    return u.name.isEmpty() ? u.serial : u.name;
}

store::EventKind storeKind(EventKindParam kind)
{
    switch (kind) {
    case EventKindParam::Unit:
        return store::EventKind::Unit;
    case EventKindParam::Sensor:
        return store::EventKind::Sensor;
    default:
        return store::EventKind::All;
    }
}

} // namespace web
