#pragma once
// The figures of an inspection report, computed from one sensor's records over a
// period: per calendar day of the site, the excursions beyond the limits, the gaps in
// the records, and the mean kinetic temperature. Pure calculation: the records come
// in already read.
//
// Each record holds its value from its time until the next record, but at most 1.5
// logging intervals; beyond that is a gap, which counts for nothing (not in a mean,
// not outside the limits, not in a kinetic temperature). The last record holds until
// the end of the period or one interval, whichever is first. Every duration is real
// elapsed time, so a day with the clocks going back has 25 hours.

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <cstdint>

#include <optional>
#include <vector>

namespace web {

// A record at its instant: milliseconds since the epoch, so that a year of records
// costs what its numbers do.
struct Sample {
    std::int64_t atMs = 0;
    double value = 0;
};

// Limits in force from `from` until the next span's `from`; before the first span
// there are none. A missing side is not checked.
struct LimitSpan {
    QDateTime from;
    std::optional<double> high, low;
};

struct ReportInput {
    std::vector<Sample> samples;   // in time order; those outside [from, to) are ignored
    QDateTime from, to;            // the period [from, to)
    QTimeZone zone;                // whose calendar days the daily figures follow
    int intervalSeconds = 0;       // the sensor's logging interval, above zero
    std::vector<LimitSpan> limits; // sorted by from
    bool contact = false;          // a door contact: a value other than 0 is "open"
    double activationEnergyJPerMol = 83144.0;
};

struct TimedValue {
    QDateTime at;
    double value = 0;
};

// A door contact has no limits: its "outside" time is its open time.
enum class ExcursionSide { Above, Below, Open };

struct DayFigures {
    QDate day;
    double hours = 0;                           // 23 or 25 on the days the clocks change
    std::optional<TimedValue> minimum, maximum; // the first record of the extreme value
    std::optional<double> mean;                 // weighted by the time each value held
    int records = 0;
    int missingRecords = 0; // against one record per interval of the day's part in the period
    double secondsOutside = 0;
    std::optional<double> mktCelsius; // none for a contact, or without held time
};

// A run of time on one side of the limits. A gap in the records does not end it when
// the record after the gap is still outside on the same side, but the gap's time is
// not in `seconds`, so `seconds` can be less than the time from start to end.
struct Excursion {
    QDateTime start, end;
    double seconds = 0;
    double extreme = 0; // the highest value above, the lowest below; a contact's value
    ExcursionSide side = ExcursionSide::Above;
};

// A stretch longer than 1.5 intervals without a record, between two records or
// between an end of the period and the record nearest it.
struct Gap {
    QDateTime start, end;
};

struct ReportFigures {
    std::vector<DayFigures> days; // each calendar day overlapping the period, in order
    std::vector<Excursion> excursions;
    std::vector<Gap> gaps;
    double secondsOutside = 0;
    std::optional<double> mktCelsius;
};

// Times in the answer are in `input.zone`. An empty period gives empty figures.
[[nodiscard]] ReportFigures computeReportFigures(const ReportInput& input);

} // namespace web
