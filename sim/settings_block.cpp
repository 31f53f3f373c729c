/*
 * Builds, checks and serves the simulated unit's 4096-byte settings block. defaultSettings
 * validates the defaults, fills a zeroed image field by field at the offsets of the chosen layout,
 * then seals it: the primary areas are copied to their mirrors and their byte sum is stored twice.
 * SettingsBlock answers command-20 reads from image_. It also takes a write stream:
 * beginProgramming resets the staging state, and receive gathers unscrambled characters in
 * pending_ until a record is complete. takeRecord checks each record and stages its bytes, and the
 * end record makes finishWrite replace image_ only when all 256 records arrived and the staged
 * block is consistent.
 */
#include "sim/settings_block.h"

#include "link/fields.h"
#include "link/models.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
namespace link = veltrano::link;
}

namespace sim {

namespace {

// In this layout mirror A covers 4..606 (603 bytes) and ends right at the sum at 607, while
// sumCopy takes 0..3. Mirror B covers 1904..2591. selector and mainsByte's neighbours lie inside
// primary A, and phones starts primary B.
constexpr LayoutOffsets kTwenty{
    .inputs = 20,
    .digitalInputs = 10,
    .voltageNameCount = 3,
    .sumCopy = 0,
    .sum = 607,
    .primaryA = 611,
    .primaryAEnd = 1214,
    .mirrorA = 4,
    .primaryB = 1216,
    .primaryBEnd = 1904,
    .mirrorB = 1904,
    .selector = 611,
    .mainsByte = 612,
    .interruptionDelay = 613,
    .monitoredMains = 615,
    .schedule = 617,
    .carriedOver1 = 616,
    .carriedOver2 = 673,
    .rings = 674,
    .systemNumber = 675,
    .securityCode = 676,
    .entryCode = 685,
    .scaleRecords = 694,
    .digitalTypes = 784,
    .inputRecords = 794,
    .phones = 1216,
    .pointNames = 1304,
    .voltageNames = 1804,
    .systemName = 1879,
};

// Same scheme with 289 bytes of primary A mirrored at 4..292, ending at the sum at 293. The -1
// entries mark fields this layout lacks; defaultSettings skips them.
constexpr LayoutOffsets kEight{
    .inputs = 8,
    .digitalInputs = 4,
    .voltageNameCount = 1,
    .sumCopy = 0,
    .sum = 293,
    .primaryA = 297,
    .primaryAEnd = 586,
    .mirrorA = 4,
    .primaryB = 588,
    .primaryBEnd = 926,
    .mirrorB = 926,
    .selector = -1,
    .mainsByte = 297,
    .interruptionDelay = 298,
    .monitoredMains = 300,
    .schedule = 301,
    .carriedOver1 = 357,
    .carriedOver2 = -1,
    .rings = 358,
    .systemNumber = 359,
    .securityCode = 360,
    .entryCode = 369,
    .scaleRecords = 378,
    .digitalTypes = 414,
    .inputRecords = 418,
    .phones = 588,
    .pointNames = 676,
    .voltageNames = 876,
    .systemName = 901,
};

constexpr int kPhoneBytes = 22;
constexpr int kNameBytes = 25;
// An input record is a flag byte, four singles at +1, +5, +9 and +13, and two words at +17 and
// +19, which is 21 bytes.
constexpr int kInputRecordBytes = 21;
// A type byte followed by two singles.
constexpr int kScaleRecordBytes = 9;
// Data bytes per text record; 4096 / 16 gives the 256 records a complete write needs.
constexpr int kRecordBytes = 16;

// Greek capitals of the name code.
constexpr std::uint8_t kAlpha = 128, kEta = 134, kSigma = 145, kTau = 146;
constexpr std::uint8_t kWord = 255, kWordChamber = 1, kWordStore = 29;

// Both strings hold each of the 16 upper-case hex digits once, so unscrambleChar undoes
// scrambleChar position for position.
constexpr char kScrambleIn[] = "0123456789ABCDEF";
constexpr char kScrambleOut[] = "8976543201DFEACB";

// Both the length bounds and ASCII digits are required, so an empty text fails whenever minLen is
// above zero.
bool isDigits(const QString& text, int minLen, int maxLen)
{
    if (text.size() < minLen || text.size() > maxLen)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// At most 8 digits plus a zero byte fit the 9 bytes reserved, and the security and entry code
// offsets are exactly 9 apart. The image starts zeroed, so the bytes after the text stay zero.
void putCode(SettingsImage& img, int at, const QString& code, const char* what)
{
    if (!isDigits(code, 4, 8))
        throw std::invalid_argument(std::string(what) + " must be 4 to 8 digits");
    link::writeText(img, at, code);
}

// At most 24 bytes leaves at least one zero byte of the 25 as terminator. An inner zero would end
// the name early.
void putName(SettingsImage& img, int at, const std::vector<std::uint8_t>& name)
{
    if (name.size() >= std::size_t(kNameBytes))
        throw std::invalid_argument("a name code holds at most 24 bytes");
    if (std::find(name.begin(), name.end(), 0) != name.end())
        throw std::invalid_argument("a name code has no zero byte inside");
    std::copy(name.begin(), name.end(), img.begin() + at);
}

// Appends the decimal digits as ASCII; number 12 adds '1' then '2'.
std::vector<std::uint8_t> withNumber(std::vector<std::uint8_t> name, int number)
{
    for (const char c : std::to_string(number))
        name.push_back(std::uint8_t(c));
    return name;
}

// Only upper-case letters count, so lower-case hex yields -1 and a record written in lower case is
// dropped.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte from two upper-case hex digits at `at`; -1 when they are not.
int hexByte(const QByteArray& text, int at)
{
    // Callers guarantee at + 1 is inside text: receive calls this only once three characters are
    // held, and takeRecord's loop keeps at + 1 below the size.
    const int hi = hexValue(text[at]);
    const int lo = hexValue(text[at + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

} // namespace

const LayoutOffsets& offsetsOf(SettingsLayout layout)
{
    return layout == SettingsLayout::TwentyInputs ? kTwenty : kEight;
}

SettingsLayout layoutForModel(const QString& model)
{
    return link::isFamily1(model) ? SettingsLayout::TwentyInputs : SettingsLayout::EightInputs;
}

// Only the primary ranges are summed, so writing the sum or the mirrors never changes it. The
// largest possible value, (603 + 688) × 255 = 329205, fits easily.
std::uint32_t settingsSum(const SettingsImage& image, SettingsLayout layout)
{
    const LayoutOffsets& o = offsetsOf(layout);
    std::uint32_t sum = 0;
    for (int i = o.primaryA; i < o.primaryAEnd; ++i)
        sum += image[std::size_t(i)];
    for (int i = o.primaryB; i < o.primaryBEnd; ++i)
        sum += image[std::size_t(i)];
    return sum;
}

// The sum fields lie outside both primary ranges, so storing them after the copy leaves the
// computed sum valid.
void sealSettings(SettingsImage& image, SettingsLayout layout)
{
    const LayoutOffsets& o = offsetsOf(layout);
    std::copy(image.begin() + o.primaryA, image.begin() + o.primaryAEnd, image.begin() + o.mirrorA);
    std::copy(image.begin() + o.primaryB, image.begin() + o.primaryBEnd, image.begin() + o.mirrorB);
    const std::uint32_t sum = settingsSum(image, layout);
    link::writeLong(image, o.sum, sum);
    link::writeLong(image, o.sumCopy, sum);
}

// Any change to a primary area without resealing fails here, both through the sums and through the
// mirror comparison.
bool settingsConsistent(const SettingsImage& image, SettingsLayout layout)
{
    const LayoutOffsets& o = offsetsOf(layout);
    const std::uint32_t sum = settingsSum(image, layout);
    return link::readLong(image, o.sum) == sum && link::readLong(image, o.sumCopy) == sum
           && std::equal(image.begin() + o.primaryA, image.begin() + o.primaryAEnd,
                         image.begin() + o.mirrorA)
           && std::equal(image.begin() + o.primaryB, image.begin() + o.primaryBEnd,
                         image.begin() + o.mirrorB);
}

// Every invalid field throws std::invalid_argument, including codes and names rejected in putCode
// and putName.
SettingsImage defaultSettings(const SettingsDefaults& d)
{
    const LayoutOffsets& o = offsetsOf(d.layout);
    if (d.systemNumber < 1 || d.systemNumber > 255)
        throw std::invalid_argument("system number outside 1..255");
    if (d.monitoredMains < 0 || d.monitoredMains > o.voltageNameCount)
        throw std::invalid_argument("monitored mains voltages outside the layout's range");
    if (d.inputs.size() > std::size_t(o.inputs))
        throw std::invalid_argument("more inputs than the layout has");

    SettingsImage img{};
    if (o.selector >= 0)
        img[std::size_t(o.selector)] = 0;
    img[std::size_t(o.mainsByte)] = 0x03; // mains events logged and reported
    // The delay is stored as a word at two bytes.
    link::writeWord(img, o.interruptionDelay, 10);
    img[std::size_t(o.monitoredMains)] = std::uint8_t(d.monitoredMains);
    img[std::size_t(o.carriedOver1)] = 0x01;
    if (o.carriedOver2 >= 0)
        img[std::size_t(o.carriedOver2)] = 0x03;
    // Alerts on working days 08:00..20:00, no second period, none at the weekend.
    for (int day = 0; day < 7; ++day) {
        // Seven days of 8 bytes fill 56 bytes: 617..672 in the 20-input layout, just before
        // carriedOver2, and 301..356 in the 8-input layout, just before carriedOver1. Bytes left
        // at 255 mean unused.
        const int at = o.schedule + 8 * day;
        std::fill_n(img.begin() + at, 8, std::uint8_t(255));
        if (day < 5) {
            img[std::size_t(at)] = 8;
            img[std::size_t(at + 1)] = 0;
            img[std::size_t(at + 2)] = 20;
            img[std::size_t(at + 3)] = 0;
        }
    }
    img[std::size_t(o.rings)] = 3;
    img[std::size_t(o.systemNumber)] = std::uint8_t(d.systemNumber);
    putCode(img, o.securityCode, d.securityCode, "security code");
    putCode(img, o.entryCode, d.entryCode, "entry code");

    // Inputs below digitalInputs are digital, and the rest are analog. Inputs without a given
    // entry get a default named with their 1-based number.
    for (int i = 0; i < o.inputs; ++i) {
        const bool analog = i >= o.digitalInputs;
        InputDefaults in;
        if (std::size_t(i) < d.inputs.size()) {
            in = d.inputs[std::size_t(i)];
        } else {
            in.typeCode = analog ? 0 : 2;
            in.name = withNumber({kWord, kWordChamber}, i + 1);
        }
        if (in.typeCode < 0 || in.typeCode > 5)
            throw std::invalid_argument("input type code outside 0..5");
        // Type codes 0, 1 and 5 are rejected on digital inputs.
        if (!analog && in.typeCode != 2 && in.typeCode != 3 && in.typeCode != 4)
            throw std::invalid_argument("a digital input takes type 2, 3 or 4 only");
        if (in.delayMinutes < 1 || in.delayMinutes > 1440 || in.logMinutes < 1
            || in.logMinutes > 1440)
            throw std::invalid_argument("input delays outside 1..1440");

        // In the 20-input layout, input 3's record starts at 794 + 3 × 21 = 857.
        const int rec = o.inputRecords + kInputRecordBytes * i;
        // Bits 0x01, 0x02 and 0x04 come from the entry, while 0x08, 0x10 and 0x20 are set for
        // every input.
        img[std::size_t(rec)] = std::uint8_t((in.active ? 0x01 : 0) | (in.upperUsed ? 0x02 : 0)
                                             | (in.lowerUsed ? 0x04 : 0) | 0x08 | 0x10 | 0x20);
        link::writeSingle(img, rec + 1, in.upper);
        link::writeSingle(img, rec + 5, in.lower);
        link::writeSingle(img, rec + 9, 0.0);
        link::writeSingle(img, rec + 13, 0.5);
        link::writeWord(img, rec + 17, in.delayMinutes);
        link::writeWord(img, rec + 19, in.logMinutes);
        if (analog) {
            // 4 mA reads 0, 20 mA reads 100.
            const int scale = o.scaleRecords + kScaleRecordBytes * (i - o.digitalInputs);
            img[std::size_t(scale)] = std::uint8_t(in.typeCode);
            link::writeSingle(img, scale + 1, -25.0);
            // With these values 6.25 × 4 − 25 = 0 and 6.25 × 20 − 25 = 100.
            link::writeSingle(img, scale + 5, 6.25);
        } else {
            // Digital inputs come first, so i itself indexes the type bytes.
            img[std::size_t(o.digitalTypes + i)] = std::uint8_t(in.typeCode);
        }
        putName(img, o.pointNames + kNameBytes * i, in.name);
    }

    // Only the first phone slot is filled. Four slots of 22 bytes end at pointNames in both
    // layouts (1216 + 88 = 1304, 588 + 88 = 676).
    link::writeText(img, o.phones, QStringLiteral("2101234567"));
    for (int j = 0; j < o.voltageNameCount; ++j)
        putName(img, o.voltageNames + kNameBytes * j,
                withNumber({kTau, kAlpha, kSigma, kEta}, j + 1));
    putName(img, o.systemName,
            d.systemName.empty() ? std::vector<std::uint8_t>{kWord, kWordStore} : d.systemName);
    // Sealing must come last so the mirrors and sums cover every field written above; otherwise
    // settingsConsistent would fail on the result.
    sealSettings(img, d.layout);
    return img;
}

// ---- settings write stream ------------------------------------------------

char scrambleChar(char c)
{
    // strchr also matches the terminating zero, hence the check on '\0'. Characters outside the
    // table, such as ':', pass unchanged.
    const char* at = std::strchr(kScrambleIn, c);
    return c != '\0' && at ? kScrambleOut[at - kScrambleIn] : c;
}

char unscrambleChar(char c)
{
    const char* at = std::strchr(kScrambleOut, c);
    return c != '\0' && at ? kScrambleIn[at - kScrambleOut] : c;
}

QString settingsRecord(const SettingsImage& image, int address)
{
    // Addresses must be multiples of 16 from 0 to 4080.
    if (address < 0 || address > kSettingsBytes - kRecordBytes || address % kRecordBytes != 0)
        throw std::invalid_argument("record address outside the block");
    // The check value covers the count, both address bytes and the zero type byte, then the data
    // bytes below.
    int sum = kRecordBytes + (address >> 8) + (address & 0xFF);
    QString text = QStringLiteral(":10")
                   + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0'))
                   + QStringLiteral("00");
    for (int i = 0; i < kRecordBytes; ++i) {
        const int byte = image[std::size_t(address + i)];
        sum += byte;
        text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    // This is the two's complement of the low byte; the outer mask turns a low byte of 0 into 00,
    // not 100.
    text += QStringLiteral("%1").arg((256 - (sum & 0xFF)) & 0xFF, 2, 16, QLatin1Char('0'));
    // Upper case is what hexValue accepts on the receiving side.
    return text.toUpper();
}

std::optional<QDateTime> unpackClock(std::span<const std::uint8_t, 4> b)
{
    // The hour has 5 bits and the minute 6, so values such as hour 25 or minute 61 can be encoded;
    // the validity check below rejects them, as it does day 0 or month 13.
    const int hour = b[0] >> 3;
    const int minute = ((b[0] & 0x07) << 3) | (b[1] >> 5);
    const int day = b[1] & 0x1F;
    const QDate date(2000 + b[3], b[2], day);
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

SettingsBlock::SettingsBlock(const SettingsDefaults& defaults)
    : layout_(defaults.layout), image_(defaultSettings(defaults))
{
}

SettingsBlock::SettingsBlock(SettingsLayout layout, const SettingsImage& image)
    : layout_(layout), image_(image)
{
}

QString SettingsBlock::securityCode() const
{
    const int at = offsetsOf(layout_).securityCode;
    return link::readText(link::Bytes(image_).subspan(at, kSecurityCodeBytes), 0);
}

bool SettingsBlock::codeMatches(const QString& code) const
{
    // An empty code is refused before it is ever compared.
    return !code.isEmpty() && code == securityCode();
}

// The failure switch is checked first, then the code, then the range, so a wrong code with an
// out-of-range b answers 0. Block b copies bytes 256·b..256·b + 255. For answers 0 and 1 the data
// bytes stay zero.
std::array<std::uint8_t, 257> SettingsBlock::readBlock(const QString& code, int b) const
{
    std::array<std::uint8_t, 257> answer{};
    if (readFailure_) {
        answer[0] = 1;
    } else if (!codeMatches(code)) {
        answer[0] = 0;
    } else if (b < 0 || b >= kSettingsBytes / 256) {
        answer[0] = 1;
    } else {
        answer[0] = 2;
        std::copy_n(image_.begin() + 256 * b, 256, answer.begin() + 1);
    }
    return answer;
}

void SettingsBlock::beginProgramming()
{
    // Any bytes before '*' are ignored, and storeFailed_ clears until this write ends.
    state_ = WriteState::AwaitStart;
    pending_.clear();
    staged_.fill(0);
    received_.fill(false);
    recordsAccepted_ = 0;
    acksSent_ = 0;
    storeFailed_ = false;
}

std::vector<std::uint8_t> SettingsBlock::receive(std::uint8_t byte)
{
    switch (state_) {
    case WriteState::Idle:
        return {};
    case WriteState::AwaitStart:
        if (byte == '*')
            state_ = WriteState::Records;
        return {};
    case WriteState::Records:
        break;
    }
    // The raw ':' is tested before unscrambling and restarts the record, discarding any partial
    // one.
    if (byte == ':') {
        pending_ = ":";
        return {};
    }
    if (pending_.isEmpty())
        return {}; // noise between records
    pending_.append(unscrambleChar(char(byte)));
    // The first three characters give the count. Only 16 or 0 are valid; anything else drops the
    // record.
    if (pending_.size() < 3)
        return {};
    const int count = hexByte(pending_, 1);
    if (count != kRecordBytes && count != 0) {
        pending_.clear();
        return {};
    }
    // A record is ':' + 2 count + 4 address + 2 type + 2·count data + 2 check characters, so a
    // data record is complete at 43 and the end record at 11.
    if (pending_.size() < 11 + 2 * count)
        return {};
    return takeRecord();
}

std::vector<std::uint8_t> SettingsBlock::takeRecord()
{
    const QByteArray text = pending_;
    pending_.clear();
    int sum = 0;
    std::vector<int> bytes;
    // The check byte is summed with the rest, so a correct record totals 0 modulo 256. Any non-hex
    // character drops the record without an acknowledgement.
    for (int at = 1; at + 1 < text.size(); at += 2) {
        const int v = hexByte(text, at);
        if (v < 0)
            return {};
        bytes.push_back(v);
        sum += v;
    }
    if ((sum & 0xFF) != 0)
        return {}; // bad check value: refused, not acknowledged
    const int count = bytes[0];
    const int address = bytes[1] * 256 + bytes[2];
    const int type = bytes[3];
    // A repeated address overwrites the staged bytes and counts again in recordsAccepted_.
    if (count == kRecordBytes && type == 0 && address % kRecordBytes == 0
        && address <= kSettingsBytes - kRecordBytes) {
        std::copy(bytes.begin() + 4, bytes.begin() + 4 + kRecordBytes, staged_.begin() + address);
        received_[std::size_t(address / kRecordBytes)] = true;
        ++recordsAccepted_;
    } else if (count == 0 && type == 1 && address == 0) {
        finishWrite();
    } else {
        return {};
    }
    // The record is already staged when the acknowledgement is withheld, so a write that goes on
    // can still be stored.
    if (stopAckAfter_ >= 0 && acksSent_ >= stopAckAfter_)
        return {};
    ++acksSent_;
    return {std::uint8_t(ackChar_)};
}

void SettingsBlock::abandonProgramming()
{
    // Without this check, a call while idle would wrongly mark the last write as not stored.
    if (state_ == WriteState::Idle)
        return;
    state_ = WriteState::Idle;
    pending_.clear();
    storeFailed_ = true;
}

void SettingsBlock::finishWrite()
{
    state_ = WriteState::Idle;
    // staged_ is replaced only by a complete, consistent image; otherwise image_ is kept and
    // storeFailed_ reports the failure. The storeFailure_ switch forces that outcome.
    const bool complete = std::all_of(received_.begin(), received_.end(), [](bool r) { return r; });
    if (complete && !storeFailure_ && settingsConsistent(staged_, layout_)) {
        image_ = staged_;
        storeFailed_ = false;
    } else {
        storeFailed_ = true;
    }
}

} // namespace sim
