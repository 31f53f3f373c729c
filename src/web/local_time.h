#pragma once
// The site's local time. The units keep, and the database stores, local wall-clock
// times without an offset; the browser terminal works in UTC milliseconds and
// shows wall-clock times with their offset. Around the autumn change the hour
// before it comes twice: the same stored text names two instants, and only the
// order in which a unit wrote its records (their running numbers) tells which is
// which. Around the spring change an hour does not exist; the units never write it.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <vector>

namespace web {

// A wall-clock time as milliseconds since 1970-01-01 00:00 of the same wall clock
// (the local fields read as if they were UTC): cheap to compare and subtract.
[[nodiscard]] std::int64_t wallMs(const QDate& date, const QTime& time);
[[nodiscard]] std::int64_t wallMs(const QDateTime& wallClock);

class SiteZone {
  public:
    explicit SiteZone(QTimeZone zone);
    // The computer's own zone (TZ, or /etc/localtime).
    [[nodiscard]] static SiteZone system();

    [[nodiscard]] const QTimeZone& zone() const { return zone_; }
    // The IANA name the browser formats with ("Europe/Athens"; "UTC" when unknown).
    [[nodiscard]] QString ianaName() const;
    // Offset from UTC in seconds at an instant.
    [[nodiscard]] int offsetAt(std::int64_t utcMs) const;
    // The wall clock at an instant, as stored in the database.
    [[nodiscard]] QDateTime wallClockAt(std::int64_t utcMs) const;
    // ISO 8601 with the offset: "2026-10-25T03:30:00+03:00".
    [[nodiscard]] QString isoText(std::int64_t utcMs) const;

  private:
    QTimeZone zone_;
};

// ISO 8601 of an instant whose offset (seconds) is known already, as SiteZone::isoText
// writes it: for rows by the hundred thousand, without a zone look-up or a format
// string each.
[[nodiscard]] QString isoText(std::int64_t utcMs, int offsetSeconds);

// The offsets in force over a stretch of time, to turn wall-clock times into
// instants quickly (no zone look-up per row).
class WallClockMap {
  public:
    WallClockMap(const SiteZone& site, std::int64_t fromUtcMs, std::int64_t toUtcMs);

    struct Instants {
        std::int64_t earlier = 0; // the only instant, or the first of a repeated hour
        std::int64_t later = 0;   // equal to earlier unless the wall clock repeats
        [[nodiscard]] bool ambiguous() const { return later != earlier; }
    };
    [[nodiscard]] Instants instants(std::int64_t wallMs) const;
    // The offset from UTC in seconds at an instant of the stretch, as
    // SiteZone::offsetAt gives it.
    [[nodiscard]] int offsetAt(std::int64_t utcMs) const;

  private:
    struct Segment {
        std::int64_t fromUtcMs; // the offset holds from this instant on
        int offsetMs;
    };
    std::vector<Segment> segments_;
};

// Turns a stream of one or several series' rows, ordered by wall-clock time, into
// instants in the order they happened. Rows of a repeated hour are held back until
// the hour is over, then told apart per series by their running numbers: a unit
// writes the first pass of the hour before the second.
class InstantOrder {
  public:
    struct Row {
        int series = 0;
        std::int64_t wallMs = 0;
        std::int64_t number = 0; // running number within the series
        double value = 0;
    };
    using Emit = std::function<void(std::int64_t utcMs, const Row& row)>;

    InstantOrder(const WallClockMap& map, Emit out);
    void add(const Row& row);
    // Gives out what is still held back.
    void finish();

  private:
    void flush();

    const WallClockMap& map_;
    Emit emit_;
    std::vector<Row> held_;
};

} // namespace web
