/*
 * Turns one sensor's records into per-day figures, excursions, gaps and mean kinetic temperatures.
 * Records inside [from, to) become pieces: each holds its value until the next record, at most 1.5
 * intervals, cut wherever the limits change and tagged with its side of them. The pieces are then
 * split at local midnights to accumulate time-weighted means, kinetic sums and outside time per
 * day and for the period. A last pass joins consecutive same-side outside pieces into excursions.
 * All arithmetic is on UTC milliseconds; only the answer's times are converted to the input zone.
 */
#include "web/report_figures.h"

#include <algorithm>
#include <cmath>

namespace web {

namespace {

constexpr double kGasConstant = 8.314462618; // J/(mol·K)
constexpr double kCelsiusToKelvin = 273.15;

// Times are milliseconds since the epoch (UTC) from here on, so that every difference
// is real elapsed time whatever the site's clocks do.
using Ms = qint64;

double seconds(Ms ms)
{
    return static_cast<double>(ms) / 1000.0;
}

// A stretch during which one value held under one set of limits.
struct Piece {
    // A piece covers [start, end). `outside` is empty when the value is within the limits, there
    // are no limits, or a contact is closed.
    Ms start = 0, end = 0;
    double value = 0;
    std::optional<ExcursionSide> outside;
};

// The sums behind a mean kinetic temperature: Σw and Σw·exp(-ΔH/(R·T)).
class KineticSum {
  public:
    // Holds ΔH/R so each add needs no extra division; the default 83144 J/mol gives about 10000 K.
    explicit KineticSum(double activationEnergy) : m_energyOverR(activationEnergy / kGasConstant) {}
    void add(double celsius, double weight)
    {
        m_weight += weight;
        m_sum += weight * std::exp(-m_energyOverR / (celsius + kCelsiusToKelvin));
    }
    [[nodiscard]] std::optional<double> celsius() const
    {
        if (m_weight <= 0)
            return std::nullopt;
        // Inverts the weighted mean of exp(-ΔH/(R·T)) back to a temperature and then to Celsius,
        // so a value held constant gives itself back. Zero total weight returns nullopt rather
        // than taking the log of 0/0.
        return m_energyOverR / -std::log(m_sum / m_weight) - kCelsiusToKelvin;
    }

  private:
    double m_energyOverR;
    double m_weight = 0, m_sum = 0;
};

struct DayTotals {
    explicit DayTotals(double activationEnergy) : kinetic(activationEnergy) {}
    // Seconds held and the seconds-weighted sum of values, for the day's mean.
    double weight = 0, weightedSum = 0;
    KineticSum kinetic;
};

// A contact is open on any non-zero value and ignores limits. With no span in force nothing is
// outside. A value equal to a limit is inside; high is tested first, so if both could match, Above
// wins.
std::optional<ExcursionSide> sideOf(double value, const LimitSpan* limits, bool contact)
{
    if (contact)
        return value != 0 ? std::optional(ExcursionSide::Open) : std::nullopt;
    if (!limits)
        return std::nullopt;
    if (limits->high && value > *limits->high)
        return ExcursionSide::Above;
    if (limits->low && value < *limits->low)
        return ExcursionSide::Below;
    return std::nullopt;
}

// Cuts the stretch [start, end) of one value where the limits change.
void appendPieces(std::vector<Piece>& pieces, Ms start, Ms end, double value,
                  const std::vector<Ms>& limitStarts, const ReportInput& input)
{
    // upper_bound gives the first span starting after `start`, so the one before it is in force at
    // `start`; a span starting exactly at `start` applies. With starts {0, 100} and start 100,
    // next is the end and span 1 is used.
    auto next = std::upper_bound(limitStarts.begin(), limitStarts.end(), start);
    while (start < end) {
        const LimitSpan* limits = next == limitStarts.begin()
                                      ? nullptr
                                      : &input.limits[std::distance(limitStarts.begin(), next) - 1];
        // The piece stops at the next limit change, or at `end` when there is none.
        const Ms pieceEnd = next == limitStarts.end() ? end : std::min(end, *next);
        pieces.push_back({start, pieceEnd, value, sideOf(value, limits, input.contact)});
        start = pieceEnd;
        if (next != limitStarts.end())
            ++next;
    }
}

} // namespace

ReportFigures computeReportFigures(const ReportInput& input)
{
    ReportFigures figures;
    const Ms from = input.from.toMSecsSinceEpoch();
    const Ms to = input.to.toMSecsSinceEpoch();
    // An empty or reversed period, or a non-positive interval, gives default figures with no days
    // at all.
    if (from >= to || input.intervalSeconds <= 0)
        return figures;
    const Ms interval = Ms{input.intervalSeconds} * 1000;
    // The longest a record may hold: for a 60 s interval, 90000 ms.
    const Ms longestHold = interval * 3 / 2;
    const auto local = [&](Ms ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toTimeZone(input.zone);
    };

    std::vector<std::pair<Ms, double>> records;
    records.reserve(input.samples.size());
    for (const Sample& s : input.samples) {
        const Ms at = s.atMs;
        if (at >= from && at < to)
            records.emplace_back(at, s.value);
    }

    std::vector<Ms> limitStarts;
    for (const LimitSpan& l : input.limits)
        limitStarts.push_back(l.from.toMSecsSinceEpoch());

    std::vector<Piece> pieces;
    pieces.reserve(records.size() + input.limits.size());
    // Starting from the period's start makes a first record more than 1.5 intervals late open a
    // gap at the start of the period.
    Ms previous = from;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [at, value] = records[i];
        // The gap runs from record to record, not from where the hold ended: at 60 s, records at 0
        // s and 200 s give a gap 0–200 s while the first still holds 0–90 s.
        if (at - previous > longestHold)
            figures.gaps.push_back({local(previous), local(at)});
        previous = at;
        // The last record holds one interval, clipped to the period's end.
        const Ms end = i + 1 < records.size() ? std::min(records[i + 1].first, at + longestHold)
                                              : std::min(to, at + interval);
        appendPieces(pieces, at, end, value, limitStarts, input);
    }
    if (to - previous > longestHold)
        figures.gaps.push_back({local(previous), local(to)});

    // The calendar days: dayStarts[d] to dayStarts[d + 1] is figures.days[d].
    std::vector<Ms> dayStarts;
    // `to` is exclusive, so a period ending at midnight does not include the following day.
    const QDate lastDay = local(to - 1).date();
    for (QDate d = local(from).date(); d <= lastDay; d = d.addDays(1)) {
        dayStarts.push_back(d.startOfDay(input.zone).toMSecsSinceEpoch());
        DayFigures day;
        day.day = d;
        figures.days.push_back(day);
    }
    // A closing boundary so that dayStarts[d + 1] exists for the last day too.
    dayStarts.push_back(lastDay.addDays(1).startOfDay(input.zone).toMSecsSinceEpoch());
    // The index of the last day start not after `at`; every record and piece begins at or after
    // `from`, so it is never before the first day.
    const auto dayOf = [&](Ms at) {
        return static_cast<std::size_t>(std::upper_bound(dayStarts.begin(), dayStarts.end(), at)
                                        - dayStarts.begin() - 1);
    };

    for (const auto& [at, value] : records) {
        DayFigures& day = figures.days[dayOf(at)];
        ++day.records;
        // Strict comparisons keep the earliest record of an extreme value.
        if (!day.minimum || value < day.minimum->value)
            day.minimum = TimedValue{local(at), value};
        if (!day.maximum || value > day.maximum->value)
            day.maximum = TimedValue{local(at), value};
    }

    std::vector<DayTotals> totals(figures.days.size(), DayTotals(input.activationEnergyJPerMol));
    KineticSum periodKinetic(input.activationEnergyJPerMol);
    for (const Piece& p : pieces) {
        periodKinetic.add(p.value, seconds(p.end - p.start));
        if (p.outside)
            figures.secondsOutside += seconds(p.end - p.start);
        // Splits the piece at midnight: a piece 23:30–00:30 gives 1800 s to each day.
        for (Ms start = p.start; start < p.end;) {
            const std::size_t d = dayOf(start);
            const Ms end = std::min(p.end, dayStarts[d + 1]);
            const double weight = seconds(end - start);
            totals[d].weight += weight;
            totals[d].weightedSum += weight * p.value;
            totals[d].kinetic.add(p.value, weight);
            if (p.outside)
                figures.days[d].secondsOutside += weight;
            start = end;
        }
    }

    for (std::size_t d = 0; d < figures.days.size(); ++d) {
        DayFigures& day = figures.days[d];
        // Real milliseconds between local midnights, so 23 or 25 hours on the days the clocks
        // change.
        day.hours = seconds(dayStarts[d + 1] - dayStarts[d]) / 3600.0;
        const Ms covered = std::min(to, dayStarts[d + 1]) - std::max(from, dayStarts[d]);
        // Expected records are whole intervals in the day's part of the period: a full 24-hour day
        // at 60 s expects 1440, so 1400 records give 40 missing; more records than expected give
        // 0.
        day.missingRecords = std::max(0, static_cast<int>(covered / interval) - day.records);
        if (totals[d].weight > 0)
            day.mean = totals[d].weightedSum / totals[d].weight;
        if (!input.contact)
            day.mktCelsius = totals[d].kinetic.celsius();
    }
    if (!input.contact)
        figures.mktCelsius = periodKinetic.celsius();

    // Pieces follow one another except across gaps, so an excursion goes on while
    // the pieces are outside on its side; a gap between two such pieces adds nothing.
    bool open = false;
    for (const Piece& p : pieces) {
        if (!p.outside) {
            open = false;
            continue;
        }
        // A piece inside the limits ends the run; a change of side starts a new excursion. A gap
        // has no pieces, so it neither ends a run nor adds seconds.
        if (!open || figures.excursions.back().side != *p.outside) {
            figures.excursions.push_back({local(p.start), {}, 0, p.value, *p.outside});
            open = true;
        }
        Excursion& e = figures.excursions.back();
        e.end = local(p.end);
        e.seconds += seconds(p.end - p.start);
        // Above and Open keep the largest value, Below the smallest.
        e.extreme = e.side == ExcursionSide::Below ? std::min(e.extreme, p.value)
                                                   : std::max(e.extreme, p.value);
    }
    return figures;
}

} // namespace web
