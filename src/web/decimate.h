#pragma once
// A chart's series, thinned on the server to what a chart of so many pixel columns
// can show: per column its lowest and its highest sample, in the order they were
// taken, so that a spike of a single sample survives at every zoom. Few enough
// samples are given as they are. A stretch without samples that is much longer than
// the samples' own spacing around it is a gap: the chart draws no line across it.

#include <cstdint>
#include <optional>
#include <vector>

namespace web {

struct ChartPoint {
    std::int64_t utcMs = 0;
    double value = 0;
};

// A point, or (nullopt) a gap.
using ChartItem = std::optional<ChartPoint>;

class Decimator {
  public:
    // Samples outside [fromMs, toMs] are not expected; columns: 1 or more.
    Decimator(std::int64_t fromMs, std::int64_t toMs, int columns);

    // Samples in time order.
    void add(std::int64_t utcMs, double value);
    // The series: raw when there are at most two samples a column.
    [[nodiscard]] std::vector<ChartItem> finish();
    [[nodiscard]] bool raw() const { return raw_; }
    [[nodiscard]] std::int64_t sampleCount() const { return count_; }

  private:
    struct Column {
        int index = -1;
        ChartPoint low, high;
        bool gapBefore = false; // a gap ends at this column's first sample
    };
    void decideGap();
    void place(const ChartPoint& point, bool gapBefore);
    void closeColumn();

    std::int64_t from_;
    std::int64_t to_;
    int columns_;
    std::int64_t count_ = 0;
    bool raw_ = true;
    // The last three samples: a gap between the middle two is decided once the
    // spacing on both sides of it is known.
    std::vector<ChartPoint> recent_;
    std::int64_t lastStep_ = 0; // the step before the middle sample
    std::vector<ChartItem> rawItems_;
    std::vector<ChartItem> thinned_;
    Column column_;
};

// Whether the step between two samples is a gap, given the steps before and after it
// (absent at the ends of a series).
[[nodiscard]] bool isGap(std::int64_t step, std::optional<std::int64_t> before,
                         std::optional<std::int64_t> after);

} // namespace web
