#include "web/report.h"

#include "store/history.h"
#include "web/lookup.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <map>

namespace web {

namespace {

constexpr int kContactType = 2;
constexpr int kDefaultIntervalSeconds = 60;

QDateTime instant(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The sensor's records whose instants fall in [from, to), in the order they happened.
std::vector<Sample> samplesOf(store::Database& db, const SiteZone& site, const QString& serial,
                              int sensor, const Period& p)
{
    std::vector<Sample> samples;
    const WallClockMap map(site, p.fromMs - kDayMs, p.toMs + kDayMs);
    InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
        if (utc >= p.fromMs && utc < p.toMs)
            samples.push_back({utc, row.value});
    });
    store::forEachRecord(db, serial, sensor, wallPeriod(site, p, kHourMs),
                         [&](const store::RecordPoint& r) {
                             order.add({0, wallMs(r.date, r.time), r.number, r.value});
                             return true;
                         });
    order.finish();
    return samples;
}

// The spacing most records follow, in whole seconds; nullopt with fewer than two.
std::optional<int> usualSpacing(const std::vector<Sample>& samples)
{
    std::map<std::int64_t, int> counts;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::int64_t s = (samples[i].atMs - samples[i - 1].atMs) / 1000;
        if (s > 0)
            ++counts[s];
    }
    if (counts.empty())
        return std::nullopt;
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return static_cast<int>(most->first);
}

// The interval the last write up to the period's end set, or the first write after it
// found.
std::optional<int> intervalOf(const std::vector<SensorSettingsChange>& changes, const Period& p)
{
    std::optional<int> found;
    for (const SensorSettingsChange& c : changes) {
        if (c.atMs >= p.toMs) {
            if (!found)
                found = c.loggingSecondsBefore;
            break;
        }
        if (c.loggingSecondsAfter)
            found = c.loggingSecondsAfter;
    }
    if (found && *found <= 0)
        return std::nullopt;
    return found;
}

QString hoursText(double seconds)
{
    return QLocale(QLocale::Greek).toString(seconds / 3600.0, 'f', 1);
}

} // namespace

std::vector<LimitsInForce> limitsInForce(const std::vector<SensorSettingsChange>& changes,
                                         const store::SensorView& now, const Period& period)
{
    if (changes.empty())
        return {{period.fromMs, now.maxLimitUsed ? std::optional(now.maxLimit) : std::nullopt,
                 now.minLimitUsed ? std::optional(now.minLimit) : std::nullopt}};
    LimitsInForce first{period.fromMs, changes.front().highBefore, changes.front().lowBefore};
    std::vector<LimitsInForce> spans{first};
    for (const SensorSettingsChange& c : changes) {
        if (c.atMs >= period.toMs)
            break;
        if (c.atMs <= period.fromMs)
            spans.front() = {period.fromMs, c.highAfter, c.lowAfter};
        else if (c.highAfter != spans.back().high || c.lowAfter != spans.back().low)
            spans.push_back({c.atMs, c.highAfter, c.lowAfter});
    }
    return spans;
}

UnitReport buildReport(store::Database& db, const SiteZone& site, const store::UnitView& unit,
                       const ReportQuery& q, const SettingsHistory& history, std::int64_t nowMs)
{
    UnitReport report;
    report.unit = unit;
    report.period = q.period;
    report.activationEnergyKJ = q.activationEnergyKJ;
    report.generatedMs = nowMs;

    std::vector<store::SensorView> sensors;
    if (q.sensor)
        sensors.push_back(findSensor(unit, *q.sensor));
    else
        std::copy_if(unit.sensors.begin(), unit.sensors.end(), std::back_inserter(sensors),
                     [](const store::SensorView& s) { return s.used; });

    bool anyHistory = false;
    bool anyInferred = false;
    for (const store::SensorView& s : sensors) {
        SensorReport r;
        r.sensor = s;
        r.contact = s.type == kContactType;
        const std::vector<SensorSettingsChange> changes = history(s.number);
        anyHistory = anyHistory || !changes.empty();

        ReportInput input;
        input.samples = samplesOf(db, site, unit.serial, s.number, q.period);
        input.from = instant(q.period.fromMs);
        input.to = instant(q.period.toMs);
        input.zone = site.zone();
        input.contact = r.contact;
        input.activationEnergyJPerMol = q.activationEnergyKJ * 1000.0;
        std::optional<int> interval = intervalOf(changes, q.period);
        if (!interval) {
            interval = usualSpacing(input.samples);
            r.intervalFromRecords = true;
            anyInferred = true;
        }
        r.intervalSeconds = interval.value_or(kDefaultIntervalSeconds);
        input.intervalSeconds = r.intervalSeconds;
        if (!r.contact) {
            r.limits = limitsInForce(changes, s, q.period);
            r.limitsFromHistory = !changes.empty();
            for (const LimitsInForce& l : r.limits)
                input.limits.push_back({instant(l.fromMs), l.high, l.low});
        }
        r.records = static_cast<int>(input.samples.size());
        r.figures = computeReportFigures(input);
        for (const DayFigures& d : r.figures.days)
            r.missingRecords += d.missingRecords;
        for (const Gap& g : r.figures.gaps)
            r.gapSeconds += static_cast<double>(g.start.msecsTo(g.end)) / 1000.0;
        report.sensors.push_back(std::move(r));
    }

    // What a person signing the report must know it does not show.
    auto& says = report.limitations;
    says << QStringLiteral(
        "Η αναφορά περιέχει μόνο τις καταγραφές που έχει ήδη αντιγράψει ο διακομιστής από τη "
        "μονάδα. Όσο η μονάδα είναι εκτός σύνδεσης, οι καταγραφές της μένουν στη μνήμη της και "
        "αντιγράφονται όταν επανέλθει.");
    if (unit.online != 1)
        says << QStringLiteral("Η μονάδα δεν είναι τώρα σε σύνδεση: καταγραφές της περιόδου μπορεί "
                               "να μην έχουν αντιγραφεί ακόμη.");
    says << QStringLiteral(
        "Αν η μνήμη της μονάδας διαγράφηκε ή η μονάδα ξεκίνησε ξανά από την παλαιότερη σελίδα "
        "της πριν αντιγραφούν οι καταγραφές, αυτές χάθηκαν και εδώ φαίνονται ως κενά.");
    for (const SensorReport& r : report.sensors) {
        if (r.figures.gaps.empty() && r.missingRecords == 0)
            continue;
        says << QStringLiteral("%1: %2 κενά στις καταγραφές (%3 ώρες), %4 καταγραφές λείπουν "
                               "σε σχέση με το διάστημα καταγραφής. Στα κενά η τιμή δεν είναι "
                               "γνωστή· δεν μετρούν στη μέση τιμή, στον χρόνο εκτός ορίων ούτε "
                               "στη μέση κινητική θερμοκρασία.")
                    .arg(sensorLabel(r.sensor))
                    .arg(r.figures.gaps.size())
                    .arg(hoursText(r.gapSeconds))
                    .arg(r.missingRecords);
    }
    says << (anyHistory
                 ? QStringLiteral("Τα όρια είναι όσα έγραψε ο διακομιστής στη μονάδα, από το "
                                  "ιστορικό αλλαγών του. Αλλαγές από το πληκτρολόγιο της μονάδας "
                                  "δεν είναι γνωστές στον διακομιστή.")
                 : QStringLiteral(
                     "Ο διακομιστής δεν έχει γράψει ρυθμίσεις στη μονάδα: για όλη την "
                     "περίοδο ισχύουν τα όρια που δείχνει η μονάδα τώρα. Αλλαγές από "
                     "το πληκτρολόγιο της μονάδας δεν είναι γνωστές στον διακομιστή."));
    if (anyInferred)
        says << QStringLiteral("Όπου το διάστημα καταγραφής δεν είναι γνωστό από ρυθμίσεις που "
                               "έγραψε ο διακομιστής, υπολογίστηκε από την απόσταση των ίδιων των "
                               "καταγραφών.");
    return report;
}

} // namespace web
