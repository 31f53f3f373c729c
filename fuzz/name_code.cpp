// The point-name code over any bytes from any start, and its code text both ways.

#include "link/name_code.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The bytes of the name at start, terminator included, as the code text must give them.
std::vector<std::uint8_t> nameAt(const std::vector<std::uint8_t>& bytes, int start)
{
    std::vector<std::uint8_t> name;
    for (int at = start; at >= 0 && static_cast<std::size_t>(at) < bytes.size(); ++at) {
        if (bytes[static_cast<std::size_t>(at)] == 0)
            break;
        name.push_back(bytes[static_cast<std::size_t>(at)]);
    }
    name.push_back(0);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int start = in.ConsumeIntegralInRange<int>(-4, 64);
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();

    (void)link::DecodePointName(bytes, start);
    const QString code = link::HexName(bytes, start);
    const std::optional<std::vector<std::uint8_t>> back = link::nameBytes(code);
    require(back && *back == nameAt(bytes, start));

    // The bytes as a code text typed by hand.
    const QString typed = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    if (const std::optional<std::vector<std::uint8_t>> parsed = link::nameBytes(typed)) {
        require(!parsed->empty() && parsed->back() == 0);
        (void)link::DecodePointName(*parsed, 0);
    }
    return 0;
}
