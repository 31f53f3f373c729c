#pragma once
// An inspection report of a unit's sensors over a period, assembled from the database:
// the records as instants, the limits in force at each moment as the server's history
// of settings writes knows them, the logging interval, and what the report cannot
// know. The figures themselves come from report_figures.

#include "store/database.h"
#include "store/terminal_view.h"
#include "web/local_time.h"
#include "web/params.h"
#include "web/report_figures.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace web {

// One settings write the server made, as far as one sensor is concerned.
struct SensorSettingsChange {
    std::int64_t atMs = 0;
    std::optional<double> highBefore, lowBefore, highAfter, lowAfter; // nullopt: not in use
    std::optional<int> loggingSecondsBefore, loggingSecondsAfter;
};
// The successful settings writes of a unit's sensor, oldest first.
using SettingsHistory = std::function<std::vector<SensorSettingsChange>(int sensor)>;

struct LimitsInForce {
    std::int64_t fromMs = 0; // from this instant (the period's start for the first)
    std::optional<double> high, low;
};

struct SensorReport {
    store::SensorView sensor;
    bool contact = false;
    int intervalSeconds = 0;
    bool intervalFromRecords = false;  // no settings write tells it: the records' usual spacing
    std::vector<LimitsInForce> limits; // empty for a contact
    bool limitsFromHistory = false;    // else the limits the unit shows now
    int records = 0;
    int missingRecords = 0;
    double gapSeconds = 0;
    ReportFigures figures;
};

struct UnitReport {
    store::UnitView unit;
    Period period; // [fromMs, toMs)
    double activationEnergyKJ = 0;
    std::int64_t generatedMs = 0;
    std::vector<SensorReport> sensors;
    QStringList limitations; // what the report cannot know, for a person
};

// The report of q.sensor (or every sensor in use) of `unit`. A logging interval is
// taken from the last settings write before the period's end that tells it, else from
// the records' most common spacing, else a minute.
[[nodiscard]] UnitReport buildReport(store::Database& db, const SiteZone& site,
                                     const store::UnitView& unit, const ReportQuery& q,
                                     const SettingsHistory& history, std::int64_t nowMs);

// The limits in force over [fromMs, toMs): those the last write before the period left,
// or before the first write those it found; without any write the limits shown now.
[[nodiscard]] std::vector<LimitsInForce>
limitsInForce(const std::vector<SensorSettingsChange>& changes, const store::SensorView& now,
              const Period& period);

} // namespace web
