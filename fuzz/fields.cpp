// The decoders and encoders of reply fields over any bytes and offsets, the round
// trips the formats promise, and the identification reply as a unit sends it.

#include "link/fields.h"
#include "fuzzed_line.h"
#include "link/identity.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using link::Bytes;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void readEverything(Bytes bytes, int offset)
{
    (void)link::ReadText(bytes, offset);
    (void)link::ReadStamp(bytes, offset);
    (void)link::ReadStampWithFlag(bytes, offset);
    (void)link::ReadTenths(bytes, offset);
    (void)link::ReadCount5(bytes, offset);
    (void)link::ReadWord(bytes, offset);
    (void)link::ReadLong(bytes, offset);
    (void)link::ReadLong24(bytes, offset);
    (void)link::ReadSingle(bytes, offset);
}

// Every encoder stays inside the buffer (the sanitizer sees a write past it) and
// what fits reads back as the format says.
void writeEverything(std::vector<std::uint8_t> out, int offset, int width, std::uint32_t number,
                     double real)
{
    const link::MutableBytes bytes(out);
    const auto fits = [&out, offset](int n) {
        return offset >= 0 && static_cast<std::size_t>(offset) + n <= out.size();
    };
    link::WriteByte(bytes, offset, static_cast<int>(number));
    link::WriteWord(bytes, offset, static_cast<int>(number & 0xFFFF));
    if (fits(2))
        require(link::ReadWord(bytes, offset) == static_cast<int>(number & 0xFFFF));
    link::WriteLong(bytes, offset, number);
    if (fits(4))
        require(static_cast<std::uint32_t>(link::ReadLong(bytes, offset)) == number);
    link::WriteLong24(bytes, offset, number);
    if (fits(3))
        require(static_cast<std::uint32_t>(link::ReadLong24(bytes, offset)) == (number & 0xFFFFFF));
    link::WriteTenths(bytes, offset, real);
    if (fits(2) && std::isfinite(real)) {
        const double tenths = std::min(std::round(std::fabs(real) * 10.0), double{0x1FFF});
        const double expected = (real < 0 ? -tenths : tenths) / 10.0;
        require(std::fabs(link::ReadTenths(bytes, offset) - expected) < 1e-3);
    }
    link::WriteSingle(bytes, offset, real);
    if (fits(4) && std::isfinite(real) && std::fabs(real) < 1e38 && std::fabs(real) > 1e-37) {
        const double back = link::ReadSingle(bytes, offset);
        require(std::fabs(back - real) <= std::fabs(real) * 1e-6);
    }
    const QString text = link::ReadText(bytes, 0);
    link::WriteText(bytes, offset, text);
    link::WriteTextField(bytes, offset, width, text);
    if (fits(width) && width > 0)
        require(link::ReadText(bytes, offset).size() < width);
    link::WriteStamp(bytes, offset, link::ReadStamp(bytes, 0));
}

void identify(std::vector<std::uint8_t> reply)
{
    reply.resize(static_cast<std::size_t>(link::replyLength(link::Command::Identify)));
    link::VirtualClock clock;
    fuzzing::FuzzedLine line(clock, fuzzing::acceptedExchange(reply));
    link::Identity identity;
    require(link::readIdentity(line, &identity) == link::Result::Ok);
    require(identity.location == reply[32]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int offset = in.ConsumeIntegralInRange<int>(-8, 80);
    const int width = in.ConsumeIntegralInRange<int>(-2, 40);
    const auto number = in.ConsumeIntegral<std::uint32_t>();
    const auto real = in.ConsumeFloatingPoint<double>();
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    readEverything(bytes, offset);
    writeEverything(bytes, offset, width, number, real);
    identify(bytes);
    return 0;
}
