// The frame exchange against a line whose far side is fuzzed: a command, the
// identification and a half-page read end in a result within the exchange's time
// limits, read only what arrived and never past the reply buffer.

#include "fuzzed_line.h"
#include "link/geometry.h"
#include "link/send_command.h"
#include "link/unit_commands.h"
#include "polling/paged_download.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

// Three attempts of fifteen acknowledgements, the longest reply wait and the pause
// after a wrong acknowledgement; a half-page read takes two such exchanges and asks
// for the oldest page in between.
constexpr std::int64_t kLongestExchangeMs =
    link::limits::kAttempts
    * (link::kFrameSize * link::limits::kAckMs + link::limits::kPageReplyMs
       + link::limits::kRetryPauseMs);
constexpr std::int64_t kLongestHalfPageMs = 2 * kLongestExchangeMs;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void requireResult(link::Result r)
{
    require(r >= link::Result::Ok && r <= link::Result::NotSupported);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int what = in.ConsumeIntegralInRange<int>(0, 2);
    link::CommandFrame frame{};
    frame[0] = in.ConsumeIntegralInRange<std::uint8_t>(0, 21);
    const int firstFree = in.ConsumeIntegralInRange<int>(1, link::kCheckIndex);
    for (int i = 1; i < firstFree; ++i)
        frame[static_cast<std::size_t>(i)] = in.ConsumeIntegral<std::uint8_t>();
    polling::PagedFile file;
    file.ringPages = in.ConsumeBool() ? link::kEventRingPages : link::kRecordsRingPages;
    file.selector = in.ConsumeIntegralInRange<int>(0, 20);
    file.unit.firstPage = in.ConsumeIntegralInRange<int>(0, file.ringPages - 1);
    file.unit.lastPage = in.ConsumeIntegralInRange<int>(0, file.ringPages - 1);
    file.unit.last.pageSerial = in.ConsumeIntegralInRange<std::int64_t>(0, 0xFFFFFF);
    file.unit.last.pageBytes = in.ConsumeIntegralInRange<int>(0, link::kPageBytes);
    const int firstPageNow = in.ConsumeIntegralInRange<int>(0, file.ringPages - 1);
    file.firstPageNow = [firstPageNow](int& page) {
        page = firstPageNow;
        return link::Result::Ok;
    };
    const std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

    link::VirtualClock clock;
    const std::int64_t start = clock.nowMs();
    fuzzing::FuzzedLine line(clock, stream);
    switch (what) {
    case 0: {
        link::ReplyBuffer reply{};
        requireResult(link::sendCommand(line, frame, reply, firstFree));
        require(clock.nowMs() - start <= kLongestExchangeMs);
        break;
    }
    case 1: {
        requireResult(link::readIdentity(line).result);
        require(clock.nowMs() - start <= kLongestExchangeMs);
        break;
    }
    default: {
        const polling::HalfPageResult read = polling::readHalfPage(line, file);
        requireResult(read.result);
        require(read.result == link::Result::Ok || !read.taken);
        require(clock.nowMs() - start <= kLongestHalfPageMs);
        break;
    }
    }
    return 0;
}
