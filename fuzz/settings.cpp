// The settings editor filled from any block a unit could deliver, and the block built
// back from it: what is shown is what would be written, so filling the editor from
// the block it builds gives the same contents.

#include "settings/population.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString model =
        QString::fromLatin1(in.PickValueInArray({"VELTRANO-1C", "VELTRANO-1A", "VELTRANO-2D"}));
    settings::Image read{};
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    std::copy_n(bytes.begin(), std::min(bytes.size(), read.size()), read.begin());

    const settings::Contents shown = settings::populate(read, model);
    const std::optional<settings::Image> written = settings::readBack(shown, read);
    if (written)
        require(settings::populate(*written, model) == shown);
    return 0;
}
