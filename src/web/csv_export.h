#pragma once
// The CSV exports of records and events, written as they are read: a day of records
// at a time, one event at a time, so that a year of a unit is never held in memory.

#include "store/database.h"
#include "store/terminal_view.h"
#include "web/local_time.h"
#include "web/params.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace web {

// Hands on bytes of the export; false once the reader has gone.
using CsvWrite = std::function<bool(const QByteArray& bytes)>;

// The records of `sensors` (of the unit q.serial) side by side, one line per instant.
// True when everything was written.
bool writeRecordsCsv(store::Database& db, const SiteZone& site, const RecordsExportQuery& q,
                     const std::vector<store::SensorView>& sensors, const CsvWrite& write);
// The event log, oldest first, or the units' lists of mains events.
bool writeEventsCsv(store::Database& db, const SiteZone& site, const EventsExportQuery& q,
                    const CsvWrite& write);

// "STEM_yyyyMMdd-HHmm_yyyyMMdd-HHmm.csv", the period's ends in the site's time.
[[nodiscard]] QByteArray exportFileName(const QString& stem, const Period& p, const SiteZone& site);

} // namespace web
