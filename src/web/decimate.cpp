#include "web/decimate.h"

#include <algorithm>

namespace web {

namespace {

// A step this many times longer than the spacing on both sides of it is a gap.
constexpr std::int64_t kGapFactor = 3;

} // namespace

bool isGap(std::int64_t step, std::optional<std::int64_t> before, std::optional<std::int64_t> after)
{
    if (!before && !after)
        return false;
    const std::int64_t spacing = std::max(before.value_or(0), after.value_or(0));
    return step > kGapFactor * std::max<std::int64_t>(spacing, 1);
}

Decimator::Decimator(std::int64_t fromMs, std::int64_t toMs, int columns)
    : from_(fromMs), to_(std::max(toMs, fromMs + 1)), columns_(std::max(columns, 1))
{
}

void Decimator::add(std::int64_t utcMs, double value)
{
    ++count_;
    recent_.push_back({utcMs, value});
    if (recent_.size() > 3)
        recent_.erase(recent_.begin());
    if (recent_.size() == 1)
        place(recent_[0], false);
    else if (recent_.size() == 3)
        decideGap();
}

// With samples a, b, c: whether the step a-b is a gap needs the step before a (kept
// as the spacing of the previous decision) and b-c.
void Decimator::decideGap()
{
    const std::int64_t ab = recent_[1].utcMs - recent_[0].utcMs;
    const std::int64_t bc = recent_[2].utcMs - recent_[1].utcMs;
    std::optional<std::int64_t> before;
    if (count_ > 3)
        before = lastStep_;
    place(recent_[1], isGap(ab, before, bc));
    lastStep_ = ab;
}

void Decimator::place(const ChartPoint& point, bool gapBefore)
{
    if (raw_) {
        if (gapBefore)
            rawItems_.push_back(std::nullopt);
        rawItems_.push_back(point);
        // More than two samples a column: thin from here on.
        if (count_ > 2 * std::int64_t{columns_}) {
            raw_ = false;
            rawItems_.clear();
            rawItems_.shrink_to_fit();
        }
    }
    const int index = static_cast<int>(std::clamp<std::int64_t>(
        (point.utcMs - from_) * columns_ / (to_ - from_), 0, columns_ - 1));
    if (index != column_.index) {
        closeColumn();
        column_ = {index, point, point, gapBefore};
        return;
    }
    if (point.value < column_.low.value)
        column_.low = point;
    if (point.value > column_.high.value)
        column_.high = point;
}

void Decimator::closeColumn()
{
    if (column_.index < 0)
        return;
    if (column_.gapBefore)
        thinned_.push_back(std::nullopt);
    const ChartPoint& a = column_.low.utcMs <= column_.high.utcMs ? column_.low : column_.high;
    const ChartPoint& b = column_.low.utcMs <= column_.high.utcMs ? column_.high : column_.low;
    thinned_.push_back(a);
    if (b.utcMs != a.utcMs || b.value != a.value)
        thinned_.push_back(b);
    column_ = {};
}

std::vector<ChartItem> Decimator::finish()
{
    // The last sample: the step before it decides alone.
    if (recent_.size() >= 2) {
        const ChartPoint& last = recent_.back();
        const ChartPoint& prev = recent_[recent_.size() - 2];
        const std::optional<std::int64_t> before =
            recent_.size() == 3 ? std::optional<std::int64_t>{lastStep_} : std::nullopt;
        place(last, isGap(last.utcMs - prev.utcMs, before, std::nullopt));
    }
    recent_.clear();
    if (raw_ && count_ <= 2 * std::int64_t{columns_})
        return std::move(rawItems_);
    closeColumn();
    return std::move(thinned_);
}

} // namespace web
