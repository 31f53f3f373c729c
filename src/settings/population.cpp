/*
 * Converts between a unit's raw settings block and the editor's Contents, in both directions.
 * populate looks up the offsets for the model's layout through mapOf and decodes each field into a
 * box text, a list position or a flag. readBack first checks the contents and the list positions.
 * It then writes each field into a zeroed image through Writer, which only records a failure in
 * ok_, so every field is still tried. Bytes that must survive come from the block as read, and
 * seal runs last.
 */
#include "settings/population.h"

#include "link/fields.h"
#include "link/name_code.h"
#include "settings/validation.h"

#include <algorithm>

namespace {
namespace link = veltrano::link;
}

namespace settings {

namespace {

// A schedule byte of 255 is shown as list position 0; any other byte b is shown as position b + 1.
constexpr std::uint8_t kUnsetScheduleByte = 255;
// Width of a single-precision field: carry uses it for one unused limit, and twice this for a
// scale record's two fields.
constexpr int kSingleBytes = 4;

// Defaults of empty boxes.
constexpr double kEmptyUpper = 100.0;
constexpr double kEmptyLower = 0.0;
constexpr double kEmptyDeviation = 0.0;
constexpr double kEmptyHysteresis = 0.5;
constexpr int kEmptyDelay = 60;
constexpr int kEmptyLoggingRate = 15;
constexpr double kEmptyReading4mA = 0.0;
constexpr double kEmptyReading20mA = 100.0;
constexpr int kEmptyInterruptionDelay = 10;

std::uint8_t byteAt(const Image& image, int at)
{
    return image[static_cast<std::size_t>(at)];
}

// A view of `width` bytes starting at `at`; the decoders read it from its own offset 0.
link::Bytes field(const Image& image, int at, int width)
{
    return link::Bytes(image).subspan(static_cast<std::size_t>(at),
                                      static_cast<std::size_t>(width));
}

// Keeps both the shown text and the hex code of the name field, because Writer::name rebuilds the
// bytes from the code alone.
Name nameAt(const Image& image, int at)
{
    const link::Bytes name = field(image, at, kNameBytes);
    return {link::DecodePointName(name, 0), link::HexName(name, 0)};
}

QString textAt(const Image& image, int at, int width)
{
    return link::readText(field(image, at, width), 0);
}

QString numberAt(const Image& image, int at)
{
    return formatNumber(link::readSingle(image, at));
}

// The position, or the list's first entry when the list has no such position.
int positionOrFirst(int position, int count)
{
    // With count 5, position 7 or -1 gives 0 and position 3 stays 3.
    return position >= 0 && position < count ? position : 0;
}

int schedulePosition(std::uint8_t byte, int positions)
{
    // Byte 30 with 25 positions gives 0, the same as 255, so readBack writes it back as 255; byte
    // 23 gives position 24.
    return byte == kUnsetScheduleByte ? 0 : positionOrFirst(byte + 1, positions);
}

void populateInput(Contents& contents, const Image& read, int i)
{
    const LayoutMap& m = mapOf(contents.layout);
    InputContents& in = contents.inputs[static_cast<std::size_t>(i)];
    const int record = m.inputRecord(i);
    const std::uint8_t flags = byteAt(read, record + kFlagsField);
    const bool upperUsed = link::testBit(flags, kUpperUsedBit);
    const bool lowerUsed = link::testBit(flags, kLowerUsedBit);

    in.name = nameAt(read, m.pointName(i));
    const int code = byteAt(read, m.typeCode(i));
    // Digital inputs number their type list from kDigitalTemperatureType, so their position is the
    // code minus that value; an analog input's code is its position.
    const int position = m.isAnalog(i) ? code : code - kDigitalTemperatureType;
    in.type = positionOrFirst(position, static_cast<int>(typeEntries(contents.layout, i).size()));
    // A limit whose used bit is clear shows an empty box; for a non-contact type writeInput turns
    // an empty box back into a clear bit.
    in.upper = upperUsed ? numberAt(read, record + kUpperField) : QString();
    in.lower = lowerUsed ? numberAt(read, record + kLowerField) : QString();
    // Neither bit set gives 0, only the upper bit gives kAlarmWhenOpen, and a set lower bit gives
    // kAlarmWhenClosed whatever the upper bit is. writeInput maps these positions back to the same
    // bits.
    in.contactState = !upperUsed && !lowerUsed ? 0 : !lowerUsed ? kAlarmWhenOpen : kAlarmWhenClosed;
    in.loggingRate = QString::number(link::readWord(read, record + kLoggingRateField));
    in.deviation = numberAt(read, record + kDeviationField);
    in.hysteresis = numberAt(read, record + kHysteresisField);
    in.delay = QString::number(link::readWord(read, record + kDelayField));
    in.logInside = link::testBit(flags, kLogInsideBit);
    in.logOutside = link::testBit(flags, kLogOutsideBit);
    in.messages = link::testBit(flags, kMessagesBit);
    // Only analog inputs have a scale record; a digital input's readings are not set here.
    if (m.isAnalog(i)) {
        const int scale = m.scaleRecord(i);
        const double zero = link::readSingle(read, scale + kScaleZeroField);
        const double slope = link::readSingle(read, scale + kScaleSlopeField);
        // Reading = zero + mA × slope: zero -25 and slope 6.25 show 0 at 4 mA and 100 at 20 mA.
        in.reading4mA = formatNumber(zero + 4.0 * slope);
        in.reading20mA = formatNumber(zero + 20.0 * slope);
    }
    in.active = link::testBit(flags, kActiveBit);
}

// Writes the fields of the block to write. A box that should hold a number and
// does not, or a name code that is not one, leaves `ok` false.
class Writer {
  public:
    // image_ is the block being built and read_ the block as read. Both must outlive the Writer,
    // and ok_ stays false once any field fails.
    Writer(Image& image, const Image& read) : image_(image), read_(read) {}

    [[nodiscard]] bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    void byte(int at, int value) { link::writeByte(image_, at, value); }
    // Copies the same `width` bytes from the block as read into the block being built.
    void carry(int at, int width) { std::copy_n(read_.begin() + at, width, image_.begin() + at); }
    void word(int at, const QString& box, int empty)
    {
        // An empty box writes `empty`; a box that boxInteger rejects writes nothing and fails the
        // whole block.
        const std::optional<int> value = box.isEmpty() ? empty : boxInteger(box);
        if (value)
            link::writeWord(image_, at, *value);
        else
            fail();
    }
    void single(int at, const QString& box, double empty)
    {
        const std::optional<double> value = box.isEmpty() ? empty : boxNumber(box);
        if (value)
            link::writeSingle(image_, at, *value);
        else
            fail();
    }
    // For a box the input's type does not use: its field as read when it holds no number.
    void unusedSingle(int at, const QString& box, double empty)
    {
        // An empty box or a box with a number is written like a used field; only a non-number
        // keeps the bytes as read, so stray text in a box the type ignores does not block the
        // write.
        if (box.isEmpty() || boxNumber(box))
            single(at, box, empty);
        else
            carry(at, kSingleBytes);
    }
    // The reading at 0 mA and the slope of a scale record from the readings at 4 mA
    // and 20 mA; for a type that uses no scale, the two fields as read when the
    // readings give none.
    void scale(int at, const InputContents& in, bool used)
    {
        // Empty reading boxes count as 4 mA → 0 and 20 mA → 100.
        const std::optional<double> r4 =
            in.reading4mA.isEmpty() ? kEmptyReading4mA : boxNumber(in.reading4mA);
        const std::optional<double> r20 =
            in.reading20mA.isEmpty() ? kEmptyReading20mA : boxNumber(in.reading20mA);
        const std::optional<Scale> s = r4 && r20 ? scaleOf(*r4, *r20) : std::nullopt;
        if (s) {
            link::writeSingle(image_, at + kScaleZeroField, s->zero);
            link::writeSingle(image_, at + kScaleSlopeField, s->slope);
        } else if (used) {
            fail();
        } else {
            carry(at + kScaleZeroField, 2 * kSingleBytes);
        }
    }
    void text(int at, int width, const QString& box)
    {
        link::writeTextField(image_, at, width, box);
    }
    // The code bytes, as many as the field holds before its zero byte.
    void name(int at, const Name& name)
    {
        // A code that nameBytes cannot convert fails the block.
        const std::optional<std::vector<std::uint8_t>> bytes = link::nameBytes(name.code);
        if (!bytes) {
            fail();
            return;
        }
        // Drops the converted code's last byte and caps the rest at kNameBytes - 1. A 5-byte
        // result copies 4 bytes and puts the zero at at + 4, so the zero always lands inside the
        // field.
        const std::size_t kept = std::min(bytes->size() - 1, std::size_t{kNameBytes - 1});
        std::copy_n(bytes->begin(), kept, image_.begin() + at);
        image_[static_cast<std::size_t>(at) + kept] = 0;
    }

  private:
    Image& image_;
    const Image& read_;
    bool ok_ = true;
};

// Same range test as positionOrFirst, but it rejects instead of falling back to the first entry.
bool within(int position, int count)
{
    return position >= 0 && position < count;
}

std::uint8_t scheduleByte(int position)
{
    // Inverse of schedulePosition: position 0 writes 255 and position 8 writes 7.
    return position == 0 ? kUnsetScheduleByte : static_cast<std::uint8_t>(position - 1);
}

// The flags byte and the fields of input i.
void writeInput(Writer& out, const Contents& contents, int i)
{
    const LayoutMap& m = mapOf(contents.layout);
    const InputContents& in = contents.inputs[static_cast<std::size_t>(i)];
    const std::optional<int> type = typeCode(contents, i);
    // An unknown type or an out-of-range contact state fails the block before anything of this
    // input is written.
    if (!type || !within(in.contactState, static_cast<int>(contactStates().size()))) {
        out.fail();
        return;
    }
    const bool contact = isContactType(*type);
    // For contact types the limit bits come from the contact state; for other types they come from
    // whether the limit box is non-empty.
    const bool upperUsed = contact ? in.contactState == kAlarmWhenOpen : !in.upper.isEmpty();
    const bool lowerUsed = contact ? in.contactState == kAlarmWhenClosed : !in.lower.isEmpty();
    const int flags =
        (in.active ? 1 << kActiveBit : 0) | (upperUsed ? 1 << kUpperUsedBit : 0)
        | (lowerUsed ? 1 << kLowerUsedBit : 0) | (in.logOutside ? 1 << kLogOutsideBit : 0)
        | (in.logInside ? 1 << kLogInsideBit : 0) | (in.messages ? 1 << kMessagesBit : 0);
    const int record = m.inputRecord(i);
    out.byte(record + kFlagsField, flags);
    // Contact inputs do not use the limits, so a limit box without a number keeps its field as
    // read.
    if (contact) {
        out.unusedSingle(record + kUpperField, in.upper, kEmptyUpper);
        out.unusedSingle(record + kLowerField, in.lower, kEmptyLower);
    } else {
        out.single(record + kUpperField, in.upper, kEmptyUpper);
        out.single(record + kLowerField, in.lower, kEmptyLower);
    }
    out.single(record + kDeviationField, in.deviation, kEmptyDeviation);
    out.single(record + kHysteresisField, in.hysteresis, kEmptyHysteresis);
    out.word(record + kDelayField, in.delay, kEmptyDelay);
    out.word(record + kLoggingRateField, in.loggingRate, kEmptyLoggingRate);
    out.byte(m.typeCode(i), *type);
    // Only analog inputs have a scale record, and only transmitter types require a valid one.
    if (m.isAnalog(i))
        out.scale(m.scaleRecord(i), in, isTransmitterType(*type));
    out.name(m.pointName(i), in.name);
}

} // namespace

Contents populate(const Image& read, const QString& model)
{
    Contents c;
    c.layout = layoutOf(model);
    const LayoutMap& m = mapOf(c.layout);
    // The selector can be changed only when the layout has one and the model is neither of the two
    // named.
    c.selectorEnabled = m.selector >= 0 && model != QLatin1String("VELTRANO-1E")
                        && model != QLatin1String("VELTRANO-1F");
    for (int i = 0; i < m.inputs; ++i)
        populateInput(c, read, i);
    if (m.selector >= 0)
        c.selector12V = byteAt(read, m.selector) != 0;
    for (int j = 0; j < m.voltages; ++j)
        c.voltageNames[static_cast<std::size_t>(j)] = nameAt(read, m.voltageName(j));
    // Positions 0 to m.voltages are valid, which is one more than the number of voltage names.
    c.monitoredVoltages = positionOrFirst(byteAt(read, m.monitoredVoltages), m.voltages + 1);
    c.interruptionDelay = QString::number(link::readWord(read, m.interruptionDelay));
    c.mainsLogging = link::testBit(byteAt(read, m.mainsByte), kMainsLoggingBit);
    c.mainsMessages = link::testBit(byteAt(read, m.mainsByte), kMainsMessagesBit);
    for (int k = 0; k < kPhones; ++k)
        c.phones[static_cast<std::size_t>(k)] = textAt(read, m.phone(k), kPhoneBytes);
    // The stored ring count is offset by kRingsOffset; readBack adds it back.
    c.rings = positionOrFirst(byteAt(read, m.rings) - kRingsOffset, kRingPositions);
    for (int r = 0; r < kScheduleRows; ++r) {
        const int at = m.scheduleRow(r);
        c.schedule[static_cast<std::size_t>(r)] = {
            schedulePosition(byteAt(read, at), kHourPositions),
            schedulePosition(byteAt(read, at + 1), kMinutePositions),
            schedulePosition(byteAt(read, at + 2), kHourPositions),
            schedulePosition(byteAt(read, at + 3), kMinutePositions),
        };
    }
    c.systemNumber = QString::number(byteAt(read, m.systemNumber));
    c.systemName = nameAt(read, m.systemName);
    // Every entry box gets the code as read; readBack writes only entry 0.
    c.entryCode.fill(textAt(read, m.entryCode, kCodeBytes));
    c.securityCode.fill(textAt(read, m.securityCode, kCodeBytes));
    return c;
}

std::optional<Image> readBack(const Contents& contents, const Image& read)
{
    // validate returns a failure when a rule fails, so any value here means no block.
    if (validate(contents))
        return std::nullopt;
    const LayoutMap& m = mapOf(contents.layout);
    if (!within(contents.monitoredVoltages, m.voltages + 1)
        || !within(contents.rings, kRingPositions))
        return std::nullopt;
    // Starts all-zero, so bytes that no field covers are written as zero.
    Image image{};
    Writer out(image, read);
    for (int i = 0; i < m.inputs; ++i)
        writeInput(out, contents, i);
    for (int k = 0; k < kPhones; ++k)
        out.text(m.phone(k), kPhoneBytes, contents.phones[static_cast<std::size_t>(k)]);
    out.text(m.entryCode, kCodeBytes, contents.entryCode[0]);
    out.text(m.securityCode, kCodeBytes, contents.securityCode[0]);
    const std::optional<int> systemNumber = boxInteger(contents.systemNumber);
    // This returns before the Writer's state is checked, so a bad system number gives no block
    // even if everything else is valid.
    if (!systemNumber)
        return std::nullopt;
    out.byte(m.systemNumber, *systemNumber);
    out.byte(m.rings, contents.rings + kRingsOffset);
    // These single bytes are not edited and go back as the unit delivered them.
    for (int n = 0; n < m.carriedOverCount; ++n)
        out.carry(m.carriedOver[static_cast<std::size_t>(n)], 1);
    for (int r = 0; r < kScheduleRows; ++r) {
        const Period& p = contents.schedule[static_cast<std::size_t>(r)];
        const int at = m.scheduleRow(r);
        out.byte(at, scheduleByte(p.startHour));
        out.byte(at + 1, scheduleByte(p.startMinute));
        out.byte(at + 2, scheduleByte(p.endHour));
        out.byte(at + 3, scheduleByte(p.endMinute));
    }
    out.byte(m.monitoredVoltages, contents.monitoredVoltages);
    out.word(m.interruptionDelay, contents.interruptionDelay, kEmptyInterruptionDelay);
    out.byte(m.mainsByte, (contents.mainsLogging ? 1 << kMainsLoggingBit : 0)
                              | (contents.mainsMessages ? 1 << kMainsMessagesBit : 0));
    if (m.selector >= 0)
        out.byte(m.selector, contents.selector12V ? 1 : 0);
    for (int j = 0; j < m.voltages; ++j)
        out.name(m.voltageName(j), contents.voltageNames[static_cast<std::size_t>(j)]);
    out.name(m.systemName, contents.systemName);
    // Any Writer failure drops the whole image instead of writing part of one.
    if (!out.ok())
        return std::nullopt;
    // Runs after every field is in place, so it sees the finished block.
    seal(image, contents.layout);
    return image;
}

} // namespace settings
