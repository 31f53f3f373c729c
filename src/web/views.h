#pragma once
// The JSON answers of the browser terminal, built from the store's typed rows: words
// instead of codes, times in the site's zone. Texts from units and terminals are
// carried as JSON strings; the pages show them as text.

#include "store/history.h"
#include "store/terminal_view.h"
#include "web/decimate.h"
#include "web/liveness.h"
#include "web/local_time.h"
#include "web/texts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <vector>

namespace web {

[[nodiscard]] QJsonObject overviewJson(const std::vector<store::UnitView>& units,
                                       const SiteZone& site, const ServerLiveness& server,
                                       std::int64_t nowMs);

// The state of a sensor in use as the overview shows it.
[[nodiscard]] text::SensorState sensorState(const store::SensorView& sensor);

// A stored wall-clock time as ISO 8601 with the site's offset (the first of a
// repeated hour's two instants); null for an invalid time.
[[nodiscard]] QJsonValue isoOfWallClock(const SiteZone& site, const QDateTime& wallClock);

[[nodiscard]] QJsonArray pointsJson(const std::vector<ChartItem>& items);

// A row of the event log, or an entry of a unit's list of mains events, as the event
// pages and exports show it: words for the codes, names for the numbers.
[[nodiscard]] QJsonObject eventJson(const store::EventLogRow& e,
                                    const std::vector<store::UnitView>& units,
                                    const SiteZone& site);
[[nodiscard]] QJsonObject mainsEventJson(const store::MainsEventRow& e, const store::UnitView& unit,
                                         const SiteZone& site);

} // namespace web
