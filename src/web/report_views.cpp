/*
 * Renders a unit report as JSON and as CSV, and provides the display texts for sides, durations,
 * day lengths and limits that the PDF uses as well. reportJson wraps one sensorJson object per
 * sensor; times are written through the site's isoText, and absent numbers become null. For CSV,
 * CsvTables accumulates lines in a buffer that starts with a byte order mark, formatting every
 * field with the chosen style. reportCsv writes the report's head, then per sensor a summary, the
 * days, excursions, gaps and, for non-contacts, the limits, sections split by empty lines, then
 * the limitations.
 */
#include "web/report_views.h"

#include "web/csv.h"
#include "web/lookup.h"
#include "web/texts.h"

#include <QJsonArray>
#include <cmath>

namespace web {

namespace report_text {

QString side(ExcursionSide side)
{
    switch (side) {
    case ExcursionSide::Above:
        return QStringLiteral("πάνω από το ανώτατο όριο");
    case ExcursionSide::Below:
        return QStringLiteral("κάτω από το κατώτατο όριο");
    case ExcursionSide::Open:
        return QStringLiteral("ανοιχτή επαφή");
    }
    // A value outside the enum gives an empty text.
    return {};
}

QString duration(double seconds)
{
    // Rounds to whole seconds and prints hours without bound, then two-digit minutes and seconds:
    // 90061.4 s gives 25:01:01.
    const auto whole = static_cast<long long>(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString dayHours(double hours)
{
    const QString n = QString::number(hours, 'g', 4);
    // Exactly 24 hours prints bare; any other length is flagged as a clock change, for example 25
    // or 23.
    return std::abs(hours - 24.0) < 1e-9 ? n : QStringLiteral("%1 (αλλαγή ώρας)").arg(n);
}

QString limitText(std::optional<double> value)
{
    // Seven significant digits; a side not in use gets a fixed text instead of a number.
    return value ? QString::number(*value, 'g', 7) : QStringLiteral("εκτός χρήσης");
}

} // namespace report_text

namespace {

// Fixed keys for programs reading the JSON; the person-readable text goes under "sideText".
const char* sideKey(ExcursionSide side)
{
    switch (side) {
    case ExcursionSide::Above:
        return "above";
    case ExcursionSide::Below:
        return "below";
    case ExcursionSide::Open:
        return "open";
    }
    return "";
}

QJsonValue number(std::optional<double> value)
{
    // An absent value is written as null, so the key is always present.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString iso(const SiteZone& site, const QDateTime& at)
{
    // Goes through milliseconds, so the QDateTime's own zone does not matter; the site decides the
    // offset shown.
    return site.isoText(at.toMSecsSinceEpoch());
}

QJsonValue timed(const SiteZone& site, const std::optional<TimedValue>& v)
{
    if (!v)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("time"), iso(site, v->at)},
                       {QStringLiteral("value"), v->value}};
}

QJsonObject sensorJson(const SensorReport& r, const SiteZone& site)
{
    QJsonArray limits;
    for (const LimitsInForce& l : r.limits)
        limits.append(QJsonObject{{QStringLiteral("from"), site.isoText(l.fromMs)},
                                  {QStringLiteral("high"), number(l.high)},
                                  {QStringLiteral("low"), number(l.low)}});
    QJsonArray days;
    for (const DayFigures& d : r.figures.days)
        days.append(QJsonObject{
            {QStringLiteral("day"), d.day.toString(Qt::ISODate)},
            {QStringLiteral("hours"), d.hours},
            {QStringLiteral("min"), timed(site, d.minimum)},
            {QStringLiteral("max"), timed(site, d.maximum)},
            {QStringLiteral("mean"), number(d.mean)},
            {QStringLiteral("records"), d.records},
            {QStringLiteral("missing"), d.missingRecords},
            {QStringLiteral("secondsOutside"), d.secondsOutside},
            {QStringLiteral("mkt"), number(d.mktCelsius)},
        });
    QJsonArray excursions;
    for (const Excursion& e : r.figures.excursions)
        excursions.append(QJsonObject{
            {QStringLiteral("start"), iso(site, e.start)},
            {QStringLiteral("end"), iso(site, e.end)},
            {QStringLiteral("seconds"), e.seconds},
            {QStringLiteral("extreme"), e.extreme},
            {QStringLiteral("side"), QLatin1String(sideKey(e.side))},
            {QStringLiteral("sideText"), report_text::side(e.side)},
        });
    QJsonArray gaps;
    for (const Gap& g : r.figures.gaps)
        gaps.append(QJsonObject{
            {QStringLiteral("start"), iso(site, g.start)},
            {QStringLiteral("end"), iso(site, g.end)},
            {QStringLiteral("seconds"), static_cast<double>(g.start.msecsTo(g.end)) / 1000.0},
        });
    return {
        {QStringLiteral("number"), r.sensor.number},
        {QStringLiteral("name"), sensorLabel(r.sensor)},
        {QStringLiteral("type"), r.sensor.type},
        {QStringLiteral("typeText"), text::sensorType(r.sensor.type)},
        {QStringLiteral("unit"), text::sensorUnit(r.sensor.type)},
        {QStringLiteral("contact"), r.contact},
        {QStringLiteral("interval"), r.intervalSeconds},
        {QStringLiteral("intervalFromRecords"), r.intervalFromRecords},
        {QStringLiteral("limits"), limits},
        {QStringLiteral("limitsFromHistory"), r.limitsFromHistory},
        {QStringLiteral("records"), r.records},
        {QStringLiteral("missing"), r.missingRecords},
        {QStringLiteral("gapSeconds"), r.gapSeconds},
        {QStringLiteral("secondsOutside"), r.figures.secondsOutside},
        {QStringLiteral("mkt"), number(r.figures.mktCelsius)},
        {QStringLiteral("days"), days},
        {QStringLiteral("excursions"), excursions},
        {QStringLiteral("gaps"), gaps},
    };
}

class CsvTables {
  public:
    CsvTables(const SiteZone& site, CsvStyle style) : site_(site), style_(style) {}

    void line(const QList<QByteArray>& fields) { csv::appendLine(out_, fields, style_); }
    QByteArray text(const QString& s) const { return csv::text(s, style_); }
    QByteArray num(std::optional<double> v) const { return csv::number(v, style_); }
    QByteArray time(const QDateTime& at) const { return iso(site_, at).toUtf8(); }
    // `value` picks the value column or the time column; an absent extreme leaves both fields
    // empty.
    QByteArray timed(const std::optional<TimedValue>& v, bool value) const
    {
        if (!v)
            return {};
        return value ? num(v->value) : time(v->at);
    }
    // Moves the text out, leaving the buffer empty, so this is the last call.
    QByteArray take() { return std::move(out_); }

  private:
    const SiteZone& site_;
    CsvStyle style_;
    // The byte order mark is the first thing in every CSV.
    QByteArray out_{csv::kByteOrderMark};
};

} // namespace

QJsonObject reportJson(const UnitReport& report, const SiteZone& site, const QString& siteName)
{
    QJsonArray sensors;
    for (const SensorReport& r : report.sensors)
        sensors.append(sensorJson(r, site));
    return {
        {QStringLiteral("site"), siteName},
        {QStringLiteral("serial"), report.unit.serial},
        {QStringLiteral("unitName"), unitLabel(report.unit)},
        {QStringLiteral("timeZone"), site.ianaName()},
        {QStringLiteral("generated"), site.isoText(report.generatedMs)},
        {QStringLiteral("from"), site.isoText(report.period.fromMs)},
        {QStringLiteral("to"), site.isoText(report.period.toMs)},
        {QStringLiteral("fromMs"), static_cast<double>(report.period.fromMs)},
        {QStringLiteral("toMs"), static_cast<double>(report.period.toMs)},
        {QStringLiteral("activationEnergy"), report.activationEnergyKJ},
        {QStringLiteral("limitations"), QJsonArray::fromStringList(report.limitations)},
        {QStringLiteral("sensors"), sensors},
    };
}

QByteArray reportCsv(const UnitReport& report, const SiteZone& site, const QString& siteName,
                     CsvStyle style)
{
    CsvTables t(site, style);
    t.line({t.text(QStringLiteral("Εγκατάσταση")), t.text(siteName)});
    t.line({t.text(QStringLiteral("Μονάδα")), t.text(unitLabel(report.unit)),
            t.text(report.unit.serial)});
    t.line({t.text(QStringLiteral("Περίοδος")), site.isoText(report.period.fromMs).toUtf8(),
            site.isoText(report.period.toMs).toUtf8()});
    t.line({t.text(QStringLiteral("Ενέργεια ενεργοποίησης (kJ/mol)")),
            t.num(report.activationEnergyKJ)});
    for (const SensorReport& r : report.sensors) {
        const QString name = sensorLabel(r.sensor);
        // An empty line separates each block of the CSV.
        t.line({});
        t.line({t.text(QStringLiteral("Αισθητήρας")), t.text(name),
                t.text(text::sensorType(r.sensor.type)), t.text(text::sensorUnit(r.sensor.type))});
        t.line({t.text(QStringLiteral("Διάστημα καταγραφής (s)")), t.num(r.intervalSeconds)});
        t.line({t.text(r.contact ? QStringLiteral("Χρόνος ανοιχτή (s)")
                                 : QStringLiteral("Χρόνος εκτός ορίων (s)")),
                t.num(r.figures.secondsOutside)});
        if (!r.contact)
            t.line(
                {t.text(QStringLiteral("Μέση κινητική θερμοκρασία")), t.num(r.figures.mktCelsius)});

        t.line({});
        t.line({t.text(QStringLiteral("Ημέρες: %1").arg(name))});
        t.line(
            {t.text(QStringLiteral("Ημέρα")), t.text(QStringLiteral("Ώρες")),
             t.text(QStringLiteral("Ελάχιστη")), t.text(QStringLiteral("Χρόνος ελάχιστης")),
             t.text(QStringLiteral("Μέγιστη")), t.text(QStringLiteral("Χρόνος μέγιστης")),
             t.text(QStringLiteral("Μέση")), t.text(QStringLiteral("Καταγραφές")),
             t.text(QStringLiteral("Λείπουν")),
             t.text(r.contact ? QStringLiteral("Ανοιχτή (s)") : QStringLiteral("Εκτός ορίων (s)")),
             t.text(QStringLiteral("ΜΚΘ"))});
        // The minimum and maximum take two columns each: the value, then the time of its first
        // record.
        for (const DayFigures& d : r.figures.days)
            t.line({d.day.toString(Qt::ISODate).toUtf8(), t.num(d.hours), t.timed(d.minimum, true),
                    t.timed(d.minimum, false), t.timed(d.maximum, true), t.timed(d.maximum, false),
                    t.num(d.mean), t.num(d.records), t.num(d.missingRecords),
                    t.num(d.secondsOutside), t.num(d.mktCelsius)});

        t.line({});
        t.line({t.text(QStringLiteral("Εκτροπές: %1").arg(name))});
        t.line({t.text(QStringLiteral("Αρχή")), t.text(QStringLiteral("Τέλος")),
                t.text(QStringLiteral("Διάρκεια (s)")), t.text(QStringLiteral("Ακραία τιμή")),
                t.text(QStringLiteral("Πλευρά"))});
        for (const Excursion& e : r.figures.excursions)
            t.line({t.time(e.start), t.time(e.end), t.num(e.seconds), t.num(e.extreme),
                    t.text(report_text::side(e.side))});

        t.line({});
        t.line({t.text(QStringLiteral("Κενά: %1").arg(name))});
        t.line({t.text(QStringLiteral("Αρχή")), t.text(QStringLiteral("Τέλος")),
                t.text(QStringLiteral("Διάρκεια (s)"))});
        for (const Gap& g : r.figures.gaps)
            t.line({t.time(g.start), t.time(g.end),
                    t.num(static_cast<double>(g.start.msecsTo(g.end)) / 1000.0)});

        // The limits table comes last in a sensor's block and only for non-contacts, whose list is
        // the only one filled.
        if (!r.contact) {
            t.line({});
            t.line({t.text(QStringLiteral("Όρια σε ισχύ: %1").arg(name))});
            t.line({t.text(QStringLiteral("Από")), t.text(QStringLiteral("Ανώτατο")),
                    t.text(QStringLiteral("Κατώτατο"))});
            for (const LimitsInForce& l : r.limits)
                t.line({site.isoText(l.fromMs).toUtf8(), t.num(l.high), t.num(l.low)});
        }
    }
    t.line({});
    t.line({t.text(QStringLiteral("Τι δεν γνωρίζει η αναφορά"))});
    for (const QString& s : report.limitations)
        t.line({t.text(s)});
    return t.take();
}

} // namespace web
