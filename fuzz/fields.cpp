// The decoders and encoders of reply fields over any bytes and offsets, the round
// trips the formats promise, and the identification reply as a unit sends it.

#include "link/fields.h"
#include "fuzzed_line.h"
#include "link/unit_commands.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Bytes;

// Traps so that a broken property ends the run as a crash the fuzzer records.
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Calls every decoder at the fuzzed offset and discards the results. Offsets run from -8 to well
// past the end, so only a crash or a sanitizer report counts as a failure here.
void readEverything(Bytes bytes, int offset)
{
    (void)link::readText(bytes, offset);
    (void)link::readStamp(bytes, offset);
    (void)link::readStampWithFlag(bytes, offset);
    (void)link::readTenths(bytes, offset);
    (void)link::readCount5(bytes, offset);
    (void)link::readWord(bytes, offset);
    (void)link::readLong(bytes, offset);
    (void)link::readLong24(bytes, offset);
    (void)link::readSingle(bytes, offset);
}

// Every encoder stays inside the buffer (the sanitizer sees a write past it) and
// what fits reads back as the format says.
void writeEverything(std::vector<std::uint8_t> out, int offset, int width, std::uint32_t number,
                     double real)
{
    // out is a by-value copy, so these writes never reach the bytes that identify() receives
    // afterwards.
    const link::MutableBytes bytes(out);
    // Round trips are checked only where n bytes from offset lie inside out. For a 10-byte buffer
    // at offset 8, fits(2) holds and fits(4) does not.
    const auto fits = [&out, offset](int n) {
        return offset >= 0 && static_cast<std::size_t>(offset) + n <= out.size();
    };
    link::writeByte(bytes, offset, static_cast<int>(number));
    link::writeWord(bytes, offset, static_cast<int>(number & 0xFFFF));
    if (fits(2))
        require(link::readWord(bytes, offset) == static_cast<int>(number & 0xFFFF));
    link::writeLong(bytes, offset, number);
    if (fits(4))
        require(static_cast<std::uint32_t>(link::readLong(bytes, offset)) == number);
    link::writeLong24(bytes, offset, number);
    if (fits(3))
        require(static_cast<std::uint32_t>(link::readLong24(bytes, offset)) == (number & 0xFFFFFF));
    // The read-back is checked only for finite values. The expected magnitude is rounded to
    // tenths, capped at 0x1FFF tenths, and keeps its sign: -1234.56 becomes 12346 tenths, capped
    // to 8191, giving -819.1.
    link::writeTenths(bytes, offset, real);
    if (fits(2) && std::isfinite(real)) {
        const double tenths = std::min(std::round(std::fabs(real) * 10.0), double{0x1FFF});
        const double expected = (real < 0 ? -tenths : tenths) / 10.0;
        require(std::fabs(link::readTenths(bytes, offset) - expected) < 1e-3);
    }
    link::writeSingle(bytes, offset, real);
    // Single precision is checked only for finite magnitudes between 1e-37 and 1e38, within a
    // relative error of 1e-6.
    if (fits(4) && std::isfinite(real) && std::fabs(real) < 1e38 && std::fabs(real) > 1e-37) {
        const double back = link::readSingle(bytes, offset);
        require(std::fabs(back - real) <= std::fabs(real) * 1e-6);
    }
    // The text is read from offset 0 after the writes above, so bytes the fuzzer and those writes
    // left there feed both text encoders.
    const QString text = link::readText(bytes, 0);
    link::writeText(bytes, offset, text);
    link::writeTextField(bytes, offset, width, text);
    // For a positive width that fits, the text read back is shorter than the field width.
    if (fits(width) && width > 0)
        require(link::readText(bytes, offset).size() < width);
    link::writeStamp(bytes, offset, link::readStamp(bytes, 0));
}

// The reply is resized to the Identify reply length, padded with zeros or cut short.
// acceptedExchange sets its last byte to the XOR check, so the read must succeed and report byte
// 32 as the location.
void identify(std::vector<std::uint8_t> reply)
{
    reply.resize(static_cast<std::size_t>(link::replyLength(link::Command::Identify)));
    link::VirtualClock clock;
    fuzzing::FuzzedLine line(clock, fuzzing::acceptedExchange(reply));
    const link::Reply<link::Identity> identity = link::readIdentity(line);
    require(identity.ok());
    require(identity.value.location == reply[32]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The offset range reaches before the start and past the end of most inputs.
    const int offset = in.ConsumeIntegralInRange<int>(-8, 80);
    // The width range includes zero and negative values.
    const int width = in.ConsumeIntegralInRange<int>(-2, 40);
    const auto number = in.ConsumeIntegral<std::uint32_t>();
    const auto real = in.ConsumeFloatingPoint<double>();
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    readEverything(bytes, offset);
    writeEverything(bytes, offset, width, number, real);
    identify(bytes);
    return 0;
}
