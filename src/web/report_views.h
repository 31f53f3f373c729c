#pragma once
// An inspection report as the browser terminal hands it on: JSON for the page, and
// the CSV of its tables. Times in the site's zone with their offset; texts from units
// as plain strings.

#include "web/report.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace web {

[[nodiscard]] QJsonObject reportJson(const UnitReport& report, const SiteZone& site,
                                     const QString& siteName);

// The report's tables, one after another, each with a title line: per sensor its
// days, its excursions, its gaps and the limits in force.
[[nodiscard]] QByteArray reportCsv(const UnitReport& report, const SiteZone& site,
                                   const QString& siteName, CsvStyle style);

// Words a person reads in every form of the report.
namespace report_text {
[[nodiscard]] QString side(ExcursionSide side);
// "1 ώρα 5 λεπτά 3 δευτερόλεπτα"-like, compact: "1 ώ 05 λ 03 δ".
[[nodiscard]] QString duration(double seconds);
// "24", "23 (αλλαγή ώρας)".
[[nodiscard]] QString dayHours(double hours);
[[nodiscard]] QString limitText(std::optional<double> value);
} // namespace report_text

} // namespace web
