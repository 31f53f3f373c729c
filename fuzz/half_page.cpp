// The half-page parsers of the event log and the records over any bytes, behind the
// plans a unit's reported write positions lead to: a few visits in a row, each cursor
// the one the visit before stored.

#include "link/fields.h"
#include "link/geometry.h"
#include "polling/events_step.h"
#include "polling/paged_download.h"
#include "polling/records_step.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

constexpr int kVisits = 4;
constexpr std::size_t kMostEvents = 4 * link::kBlocksPerHalf;
constexpr std::size_t kMostRecords = 17 * link::kBlocksPerHalf;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Where a unit says it writes: words and a 24-bit serial number, as its replies carry them.
link::FilePointers unitEnd(FuzzedDataProvider& in)
{
    link::FilePointers end;
    end.firstPage = in.ConsumeIntegralInRange<int>(0, 0xFFFF);
    end.lastPage = in.ConsumeIntegralInRange<int>(0, 0xFFFF);
    end.last.pageSerial = in.ConsumeIntegralInRange<std::int64_t>(0, 0xFFFFFF);
    end.last.pageBytes = in.ConsumeIntegralInRange<int>(0, 0xFFFF);
    return end;
}

// The half page as read; the blocks the mask names get their XOR right, as most do.
polling::HalfPageBytes halfPage(FuzzedDataProvider& in)
{
    const auto goodMask = in.ConsumeIntegral<std::uint8_t>();
    polling::HalfPageBytes half{};
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(half.size());
    std::copy(bytes.begin(), bytes.end(), half.begin());
    for (int b = 0; b < link::kBlocksPerHalf; ++b) {
        if ((goodMask >> b & 1) != 0) {
            const int base = b * link::kBlockBytes;
            half[static_cast<std::size_t>(base + link::kBlockDataBytes)] =
                link::xorOf(half, base, base + link::kBlockDataBytes);
        }
    }
    return half;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool events = in.ConsumeBool();
    const int ringPages = events ? link::kEventRingPages : link::kRecordsRingPages;
    std::vector<store::SensorType> types(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (store::SensorType& t : types)
        t = {in.ConsumeIntegralInRange<int>(0, 25), in.ConsumeIntegralInRange<int>(0, 5)};

    link::PagePosition cursor;
    for (int visit = 0; visit < kVisits && in.remaining_bytes() > 0; ++visit) {
        const std::optional<polling::HalfPagePlan> plan =
            polling::planHalfPage(ringPages, cursor, unitEnd(in));
        if (!plan)
            continue;
        require(plan->offset == 0 || plan->offset == link::kHalfPageBytes);
        require(plan->end <= link::kHalfPageBytes && plan->skip >= 0);
        require(plan->restart || plan->skip < plan->end);
        polling::TakenHalf taken;
        taken.plan = *plan;
        taken.bytes = halfPage(in);
        if (events)
            require(polling::eventsOf(taken, types).size() <= kMostEvents);
        else
            require(polling::recordsOf(taken).size() <= kMostRecords);
        cursor = polling::cursorAfter(*plan);
        require(cursor.pageBytes >= 0 && cursor.pageBytes <= link::kPageBytes);
    }
    return 0;
}
