/*
 * Turns the store's unit, sensor, mains, event and chart rows into the JSON the browser pages
 * read. Codes become the Greek texts of texts.h, and stored wall-clock times become ISO text in
 * the site's zone. overviewJson passes each unit through unitJson, which builds the fault, mains
 * and sensor arrays. eventJson and mainsEventJson give both kinds of event the same keys, so a
 * page can list them together. sensorState decides the state a sensor shows, and isoOfWallClock
 * converts every time that comes from a unit's clock.
 */
#include "web/views.h"

#include "web/lookup.h"
#include "web/texts.h"

namespace web {

namespace {

// Readings are stored in single precision: seven significant digits are all they
// hold (21.3, not 21.299999237060547).
double reading(double value)
{
    // Round-trips through text with seven significant digits, so a float widened to
    // 21.299999237060547 comes back as 21.3.
    return QString::number(value, 'g', 7).toDouble();
}

QJsonValue optional(const std::optional<bool>& value)
{
    // An unset value becomes JSON null rather than false, so a page can tell "not read yet" from
    // "no".
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject sensorJson(const store::SensorView& s)
{
    // Computed once and used for both the key and the text, so the two always agree.
    const text::SensorState state = sensorState(s);
    // A sensor with no reading yet gets a null value. Both limits are always sent, rounded like
    // readings, with separate flags saying whether each is in use.
    return {
        {QStringLiteral("number"), s.number},
        {QStringLiteral("name"), s.name},
        {QStringLiteral("type"), s.type},
        {QStringLiteral("typeText"), text::sensorType(s.type)},
        {QStringLiteral("unit"), text::sensorUnit(s.type)},
        {QStringLiteral("value"),
         s.value ? QJsonValue(reading(*s.value)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("minLimit"), reading(s.minLimit)},
        {QStringLiteral("maxLimit"), reading(s.maxLimit)},
        {QStringLiteral("minLimitUsed"), s.minLimitUsed},
        {QStringLiteral("maxLimitUsed"), s.maxLimitUsed},
        {QStringLiteral("notPowered"), s.notPowered},
        {QStringLiteral("state"), QLatin1String(text::sensorStateKey(state))},
        {QStringLiteral("stateText"), text::sensorState(state)},
    };
}

QJsonObject mainsJson(const store::MainsView& m)
{
    // "bad" is true when the input is faulty, or when a power reading exists and says unpowered.
    // An input not yet read (powered unset, no fault) is not bad.
    return {
        {QStringLiteral("number"), m.number},
        {QStringLiteral("name"), m.name},
        {QStringLiteral("used"), m.used},
        {QStringLiteral("fault"), optional(m.fault)},
        {QStringLiteral("powered"), optional(m.powered)},
        {QStringLiteral("text"), text::mainsState(m.powered, m.fault)},
        {QStringLiteral("bad"), m.fault.value_or(false) || !m.powered.value_or(true)},
    };
}

QJsonObject unitJson(const store::UnitView& u, const SiteZone& site)
{
    QJsonArray faults;
    for (const store::FaultView& f : u.faults)
        faults.append(QJsonObject{{QStringLiteral("type"), f.type},
                                  {QStringLiteral("number"), f.number},
                                  {QStringLiteral("text"), text::fault(f.type, f.number)}});
    QJsonArray mains;
    for (const store::MainsView& m : u.mains)
        mains.append(mainsJson(m));
    QJsonArray sensors;
    // Only sensors marked in use reach the page, while every fault and every mains input is
    // listed.
    for (const store::SensorView& s : u.sensors)
        if (s.used)
            sensors.append(sensorJson(s));
    const QJsonValue null(QJsonValue::Null);
    // JSON numbers are doubles, hence the explicit conversion of the baud rate. Without a
    // condition row, clock, alarmCondition and inCall are null, not zero or false.
    return {
        {QStringLiteral("serial"), u.serial},
        {QStringLiteral("model"), u.model},
        {QStringLiteral("softver"), u.softver},
        {QStringLiteral("hardver"), u.hardver},
        {QStringLiteral("port"), u.port},
        {QStringLiteral("baudrate"), static_cast<double>(u.baudrate)},
        {QStringLiteral("locationNumber"), u.locationNumber},
        {QStringLiteral("name"), u.name},
        {QStringLiteral("online"), u.online},
        {QStringLiteral("onlineText"), text::onlineState(u.online)},
        {QStringLiteral("clock"), u.condition ? isoOfWallClock(site, u.condition->rtc) : null},
        {QStringLiteral("alarmCondition"),
         u.condition ? QJsonValue(u.condition->alarmCondition) : null},
        {QStringLiteral("inCall"), u.condition ? QJsonValue(u.condition->inCall) : null},
        {QStringLiteral("faults"), faults},
        {QStringLiteral("mains"), mains},
        {QStringLiteral("sensors"), sensors},
    };
}

} // namespace

text::SensorState sensorState(const store::SensorView& sensor)
{
    // The order decides the result: no reading wins over a power problem, and a power problem wins
    // over the limits. A value of 30 with maxLimit 25 but maxLimitUsed false is inside, unless the
    // unit's own outOfBounds flag is set.
    if (!sensor.value)
        return text::SensorState::Unknown;
    if (sensor.notPowered)
        return text::SensorState::Fault;
    const double v = *sensor.value;
    const bool above = sensor.maxLimitUsed && v > sensor.maxLimit;
    const bool below = sensor.minLimitUsed && v < sensor.minLimit;
    // Either the unit's own flag or the comparison with a limit in use is enough for Outside.
    if (sensor.outOfBounds != 0 || above || below)
        return text::SensorState::Outside;
    return text::SensorState::Inside;
}

QJsonValue isoOfWallClock(const SiteZone& site, const QDateTime& wallClock)
{
    if (!wallClock.isValid())
        return QJsonValue(QJsonValue::Null);
    const std::int64_t wall = wallMs(wallClock);
    // 86,400,000 ms is one day, so the map spans the day before and the day after the stored wall
    // time.
    const WallClockMap map(site, wall - 86'400'000, wall + 86'400'000);
    return site.isoText(map.instants(wall).earlier);
}

QJsonObject overviewJson(const std::vector<store::UnitView>& units, const SiteZone& site,
                         const ServerLiveness& server, std::int64_t nowMs)
{
    QJsonArray list;
    for (const store::UnitView& u : units)
        list.append(unitJson(u, site));
    const QJsonValue null(QJsonValue::Null);
    // generated and since pass epoch milliseconds straight to isoText: they are instants of this
    // computer's clock, not a unit's wall clock. Unknown liveness fields become null.
    return {
        {QStringLiteral("generated"), site.isoText(nowMs)},
        {QStringLiteral("timeZone"), site.ianaName()},
        {QStringLiteral("server"),
         QJsonObject{{QStringLiteral("alive"), server.alive ? QJsonValue(*server.alive) : null},
                     {QStringLiteral("since"),
                      server.downSinceMs ? QJsonValue(site.isoText(*server.downSinceMs)) : null}}},
        {QStringLiteral("units"), list},
    };
}

QJsonArray pointsJson(const std::vector<ChartItem>& items)
{
    QJsonArray points;
    for (const ChartItem& item : items) {
        // An empty item stays in its place as null, so the array keeps the items' count and order.
        // The other items become [utcMs, value] pairs.
        if (!item)
            points.append(QJsonValue(QJsonValue::Null));
        else
            points.append(QJsonArray{static_cast<double>(item->utcMs), reading(item->value)});
    }
    return points;
}

QJsonObject eventJson(const store::EventLogRow& e, const std::vector<store::UnitView>& units,
                      const SiteZone& site)
{
    QString unitName = e.serial;
    QString sourceName = QStringLiteral("Μονάδα");
    // Source 21 is the unit itself. Any other source is a sensor number, looked up among the
    // sensors of the unit with the same serial.
    const bool unitEvent = e.source == 21;
    for (const store::UnitView& u : units) {
        if (u.serial != e.serial)
            continue;
        // If no unit has this serial, the serial itself stays as the unit's name.
        unitName = unitLabel(u);
        for (const store::SensorView& s : u.sensors)
            if (!unitEvent && s.number == e.source)
                sourceName = sensorLabel(s);
    }
    // A sensor number not found among the unit's sensors still gets a name built from the number,
    // so source 5 gives the sensor word followed by 5.
    if (!unitEvent && sourceName == QLatin1String("Μονάδα"))
        sourceName = QStringLiteral("Αισθητήρας %1").arg(e.source);
    const QJsonValue null(QJsonValue::Null);
    // Event values are rounded to seven digits like readings. Unit events carry a null value and
    // an empty unit.
    return {
        {QStringLiteral("serial"), e.serial},
        {QStringLiteral("unitName"), unitName},
        {QStringLiteral("time"), isoOfWallClock(site, e.at)},
        {QStringLiteral("kind"), unitEvent ? QStringLiteral("unit") : QStringLiteral("sensor")},
        {QStringLiteral("source"), e.source},
        {QStringLiteral("sourceName"), sourceName},
        {QStringLiteral("text"),
         unitEvent ? text::unitEvent(e.condition) : text::sensorEvent(e.sensorType, e.condition)},
        {QStringLiteral("value"),
         unitEvent ? null : QJsonValue(QString::number(e.value, 'g', 7).toDouble())},
        {QStringLiteral("unit"), unitEvent ? QString() : text::sensorUnit(e.sensorType)},
    };
}

QJsonObject mainsEventJson(const store::MainsEventRow& e, const store::UnitView& unit,
                           const SiteZone& site)
{
    // Uses the same keys as eventJson, with kind "mains", so the event pages and exports treat
    // both kinds alike.
    return {
        {QStringLiteral("serial"), e.serial},
        {QStringLiteral("unitName"), unitLabel(unit)},
        {QStringLiteral("time"), isoOfWallClock(site, e.at)},
        {QStringLiteral("kind"), QStringLiteral("mains")},
        {QStringLiteral("source"), e.number},
        {QStringLiteral("sourceName"), QStringLiteral("Τάση")},
        {QStringLiteral("text"), text::mainsEvent(e.powerCondition)},
        {QStringLiteral("value"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("unit"), QString()},
    };
}

} // namespace web
