#include "web/csv_export.h"

#include "store/history.h"
#include "web/csv.h"
#include "web/lookup.h"
#include "web/texts.h"
#include "web/views.h"

#include <QJsonObject>
#include <algorithm>
#include <optional>

namespace web {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Writes in chunks of kChunk bytes; false once the reader has gone.
class ChunkWriter {
  public:
    explicit ChunkWriter(const CsvWrite& write) : write_(write) { buffer_.reserve(2 * kChunk); }
    bool write(const QByteArray& bytes)
    {
        buffer_.append(bytes);
        return buffer_.size() < qsizetype(kChunk) || flush();
    }
    bool flush()
    {
        if (!buffer_.isEmpty() && !write_(buffer_))
            return false;
        buffer_.resize(0); // keeps the memory for the next chunk, unlike clear()
        return true;
    }

  private:
    const CsvWrite& write_;
    QByteArray buffer_;
};

} // namespace

bool writeRecordsCsv(store::Database& db, const SiteZone& site, const RecordsExportQuery& q,
                     const std::vector<store::SensorView>& sensors, const CsvWrite& write)
{
    ChunkWriter out(write);
    QByteArray line(csv::kByteOrderMark);
    QList<QByteArray> header{csv::text(QStringLiteral("Χρόνος"), q.style)};
    for (const store::SensorView& s : sensors) {
        const QString unitText = text::sensorUnit(s.type);
        header << csv::text(unitText.isEmpty()
                                ? sensorLabel(s)
                                : QStringLiteral("%1 (%2)").arg(sensorLabel(s), unitText),
                            q.style);
    }
    csv::appendLine(line, header, q.style);
    bool open = out.write(line);
    // A day at a time: the sensors' rows of one day are merged into lines by their
    // instant, so that memory holds a day, never the whole period.
    const std::int64_t firstWall =
        q.period.fromMs + std::int64_t{site.offsetAt(q.period.fromMs)} * 1000 - kHourMs;
    const std::int64_t lastWall =
        q.period.toMs + std::int64_t{site.offsetAt(q.period.toMs)} * 1000 + kHourMs;
    const std::int64_t firstDay = firstWall - ((firstWall % kDayMs) + kDayMs) % kDayMs;
    // A day's readings of every sensor, and the buffers of one line, kept from row to
    // row: a year is half a million rows a sensor.
    struct Reading {
        std::int64_t utc;
        std::size_t series;
        double value;
    };
    std::vector<Reading> readings;
    std::vector<std::optional<double>> values(sensors.size());
    QList<QByteArray> fields;
    {
        for (std::int64_t day = firstDay; open && day <= lastWall; day += kDayMs) {
            const std::int64_t dayFrom = std::max(day, firstWall);
            const std::int64_t dayTo = std::min(day + kDayMs - 1000, lastWall);
            const WallClockMap map(site, dayFrom - kDayMs, dayTo + kDayMs);
            readings.clear();
            InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
                if (utc >= q.period.fromMs && utc <= q.period.toMs)
                    readings.push_back({utc, static_cast<std::size_t>(row.series), row.value});
            });
            for (std::size_t i = 0; i < sensors.size(); ++i) {
                store::forEachRecord(
                    db, q.serial, sensors[i].number, {wallClock(dayFrom), wallClock(dayTo)},
                    [&](const store::RecordPoint& p) {
                        order.add({static_cast<int>(i), wallMs(p.date, p.time), p.number, p.value});
                        return true;
                    });
                // Each sensor's repeated hour is settled by its own running numbers.
                order.finish();
            }
            // Each sensor's readings come in time order: a stable sort by instant merges
            // them into lines, and of two readings of one sensor at one instant the later
            // one is written.
            std::stable_sort(readings.begin(), readings.end(),
                             [](const Reading& a, const Reading& b) { return a.utc < b.utc; });
            for (std::size_t k = 0; open && k < readings.size();) {
                const std::int64_t utc = readings[k].utc;
                std::fill(values.begin(), values.end(), std::nullopt);
                for (; k < readings.size() && readings[k].utc == utc; ++k)
                    values[readings[k].series] = readings[k].value;
                fields.clear();
                fields << isoText(utc, map.offsetAt(utc)).toUtf8();
                for (const std::optional<double>& value : values)
                    fields << csv::number(value, q.style);
                line.resize(0);
                csv::appendLine(line, fields, q.style);
                open = out.write(line);
            }
        }
    }
    return open && out.flush();
}

bool writeEventsCsv(store::Database& db, const SiteZone& site, const EventsExportQuery& q,
                    const CsvWrite& write)
{
    ChunkWriter out(write);
    QByteArray line(csv::kByteOrderMark);
    QList<QByteArray> header;
    for (const char* title : {"Χρόνος", "Σειριακός αριθμός", "Μονάδα", "Είδος", "Πηγή", "Συμβάν",
                              "Τιμή", "Μονάδα μέτρησης"})
        header << csv::text(QString::fromUtf8(title), q.style);
    csv::appendLine(line, header, q.style);
    bool open = out.write(line);
    const auto writeRow = [&](const QJsonObject& e) {
        const QJsonValue value = e.value(QLatin1String("value"));
        const QString kind = e.value(QLatin1String("kind")).toString();
        const QString kindText = kind == QLatin1String("unit") ? QStringLiteral("Μονάδα")
                                 : kind == QLatin1String("sensor") ? QStringLiteral("Αισθητήρας")
                                                                   : QStringLiteral("Τάση");
        line.clear();
        csv::appendLine(
            line,
            {e.value(QLatin1String("time")).toString().toUtf8(),
             csv::text(e.value(QLatin1String("serial")).toString(), q.style),
             csv::text(e.value(QLatin1String("unitName")).toString(), q.style),
             csv::text(kindText, q.style),
             csv::text(e.value(QLatin1String("sourceName")).toString(), q.style),
             csv::text(e.value(QLatin1String("text")).toString(), q.style),
             csv::number(value.isDouble() ? std::optional(value.toDouble()) : std::nullopt,
                         q.style),
             csv::text(e.value(QLatin1String("unit")).toString(), q.style)},
            q.style);
        return open = out.write(line);
    };
    [&] {
        const std::vector<store::UnitView> all = store::unitsView(db);
        if (q.kind == EventKindParam::Mains) {
            for (const store::UnitView& u : all)
                if (q.serial.isEmpty() || u.serial == q.serial)
                    for (const store::MainsEventRow& e : store::mainsEvents(db, u.serial))
                        if (open && inPeriod(site, e, q.period))
                            writeRow(mainsEventJson(e, u, site));
            return;
        }
        const store::EventFilter filter{q.serial, wallPeriod(site, q.period, 0), storeKind(q.kind)};
        store::forEachEvent(db, filter, [&](const store::EventLogRow& e) {
            return writeRow(eventJson(e, all, site));
        });
    }();
    return open && out.flush();
}

QByteArray exportFileName(const QString& stem, const Period& p, const SiteZone& site)
{
    const auto day = [&](std::int64_t ms) {
        return site.wallClockAt(ms).toString(QStringLiteral("yyyyMMdd-HHmm"));
    };
    return QStringLiteral("%1_%2_%3.csv").arg(stem, day(p.fromMs), day(p.toMs)).toUtf8();
}

} // namespace web
