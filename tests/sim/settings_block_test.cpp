/*
 * Exercises the simulated settings block of a unit: the default images for the twenty-input and
 * eight-input layouts, their byte sum and mirrors, the code-guarded block read, and the write
 * stream of scrambled text records. That stream is acknowledged record by record and applied only
 * at the end record. The helpers turn an image into what the server sends: settingsRecord renders
 * sixteen bytes as a text record, scrambled maps it character by character, and feed pushes it
 * through receive one byte at a time while noting each answer byte. Records are taken only after
 * beginProgramming and then "*", as writeAll does.
 */
#include "link/fields.h"
#include "sim/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {
namespace link = veltrano::link;
}

// Lets GoogleTest print a QString as quoted text in failure messages; it sits in Qt's namespace so
// argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using sim::SettingsBlock;
using sim::SettingsDefaults;
using sim::SettingsImage;
using sim::SettingsLayout;

// Copies four bytes at offset at into a float in the host's byte order; memcpy sidesteps alignment
// and aliasing rules. There is no bounds check, so at + 4 must lie inside the image.
float readSingle(const SettingsImage& img, int at)
{
    float f = 0;
    std::memcpy(&f, img.data() + at, sizeof f);
    return f;
}

// Converts each character to Latin-1 and passes it through the scramble table, giving the bytes a
// programming unit expects to receive.
std::string scrambled(const QString& record)
{
    std::string out;
    for (const QChar c : record)
        out += sim::scrambleChar(char(c.toLatin1()));
    return out;
}

// Feeds the text byte by byte; returns the answer bytes and where they came
// (index of the byte after which each arrived).
struct Fed {
    std::string answer;
    std::vector<std::size_t> answeredAfter;
};
Fed feed(SettingsBlock& block, const std::string& text)
{
    Fed fed;
    // answeredAfter[k] is the index of the text byte whose receive call returned answer byte k, so
    // a test can tell whether an acknowledgement came on a record's last character or earlier.
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const std::uint8_t b : block.receive(std::uint8_t(text[i]))) {
            fed.answer += char(b);
            fed.answeredAfter.push_back(i);
        }
    }
    return fed;
}

// The whole write as the server sends it: "*", 256 records, end record.
int writeAll(SettingsBlock& block, const SettingsImage& image)
{
    block.beginProgramming();
    int acks = 0;
    acks += int(feed(block, "*").answer.size());
    for (int a = 0; a < sim::kSettingsBytes; a += 16)
        acks += int(feed(block, scrambled(sim::settingsRecord(image, a))).answer.size());
    acks += int(feed(block, scrambled(sim::kSettingsEndRecord)).answer.size());
    return acks;
}

// Differs from the defaults in security code and system number, so a test can see whether a write
// was applied by reading the code back.
SettingsImage changedImage(SettingsLayout layout)
{
    SettingsDefaults d;
    d.layout = layout;
    d.securityCode = "87654321";
    d.systemNumber = 42;
    return sim::defaultSettings(d);
}

SettingsDefaults defaultsFor(SettingsLayout layout)
{
    SettingsDefaults d;
    d.layout = layout;
    return d;
}

// Appends the check value to a record body (":" then digit pairs).
QString withCheck(const QString& body)
{
    // Sums the hex digit pairs after the leading colon and appends the two's complement of the low
    // byte in upper-case hex. For ":10000000" plus 32 zeros the sum is 0x10, so the check is (256
    // - 16) & 0xFF = 0xF0. An odd trailing digit is skipped by the i + 1 bound.
    int sum = 0;
    for (int i = 1; i + 1 < body.size(); i += 2)
        sum += body.mid(i, 2).toInt(nullptr, 16);
    return body
           + QStringLiteral("%1")
                 .arg((256 - (sum & 0xFF)) & 0xFF, 2, 16, QLatin1Char('0'))
                 .toUpper();
}

// ---- layout and defaults --------------------------------------------------------

TEST(SettingsBlock, DefaultBlocksOfBothLayouts)
{
    struct Case {
        SettingsLayout layout;
        // Offsets of the security code, the system number, the first input record and the stored
        // sum, plus the layout's input count.
        int code, systemNumber, firstRecord, inputs, sum;
    };
    for (const Case c : {Case{SettingsLayout::TwentyInputs, 676, 675, 794, 20, 607},
                         Case{SettingsLayout::EightInputs, 360, 359, 418, 8, 293}}) {
        SettingsDefaults d;
        d.layout = c.layout;
        d.securityCode = "24680";
        d.systemNumber = 7;
        const SettingsBlock block(d);
        const auto& img = block.image();
        EXPECT_TRUE(sim::settingsConsistent(img, c.layout));
        EXPECT_EQ(link::readText(img, c.code), "24680");
        EXPECT_EQ(block.securityCode(), "24680");
        EXPECT_EQ(img[std::size_t(c.systemNumber)], 7);
        // The sum is stored twice, at offset 0 and at the layout's sum offset, and both equal
        // settingsSum over the image.
        EXPECT_EQ(link::readLong(img, 0), link::readLong(img, c.sum));
        EXPECT_EQ(std::uint32_t(link::readLong(img, 0)), sim::settingsSum(img, c.layout));
        const auto& o = sim::offsetsOf(c.layout);
        EXPECT_EQ(o.inputs, c.inputs);
        for (int i = 0; i < c.inputs; ++i) {
            // Input records are 21 bytes apart. On the twenty-input layout, input 3 starts at 794
            // + 63 = 857, with a flag bit at +0, floats at +1 and +13 and a word at +19.
            const int rec = c.firstRecord + 21 * i;
            EXPECT_TRUE(link::testBit(img[std::size_t(rec)], 0)) << i;
            EXPECT_FLOAT_EQ(readSingle(img, rec + 1), 30.0f);
            EXPECT_FLOAT_EQ(readSingle(img, rec + 13), 0.5f);
            EXPECT_EQ(link::readWord(img, rec + 19), 15);
            // Point names are 25 bytes apart; only the first byte of each is checked to be
            // nonzero.
            EXPECT_NE(img[std::size_t(o.pointNames + 25 * i)], 0) << "input " << i << " named";
        }
        // Analog inputs carry a 0..100 scale: R0 = -25, S = 6.25.
        EXPECT_EQ(img[std::size_t(o.scaleRecords)], 0);
        EXPECT_FLOAT_EQ(readSingle(img, o.scaleRecords + 1), -25.0f);
        EXPECT_FLOAT_EQ(readSingle(img, o.scaleRecords + 5), 6.25f);
        EXPECT_EQ(img[std::size_t(o.digitalTypes)], 2);
        EXPECT_EQ(link::readText(img, o.phones), "2101234567");
        // Nothing beyond the mirrors.
        for (int i = o.mirrorB + (o.primaryBEnd - o.primaryB); i < sim::kSettingsBytes; ++i)
            ASSERT_EQ(img[std::size_t(i)], 0) << i;
    }
}

TEST(SettingsBlock, LayoutByModel)
{
    // The suffixed and the plain model name map to the same layout.
    EXPECT_EQ(sim::layoutForModel("VELTRANO-1C"), SettingsLayout::TwentyInputs);
    EXPECT_EQ(sim::layoutForModel("VELTRANO-1"), SettingsLayout::TwentyInputs);
    EXPECT_EQ(sim::layoutForModel("VELTRANO-2D"), SettingsLayout::EightInputs);
    EXPECT_EQ(sim::layoutForModel("VELTRANO-2"), SettingsLayout::EightInputs);
}

TEST(SettingsBlock, SumFollowsEveryPrimaryByteOnly)
{
    for (const auto layout : {SettingsLayout::TwentyInputs, SettingsLayout::EightInputs}) {
        const auto& o = sim::offsetsOf(layout);
        SettingsImage img = sim::defaultSettings(defaultsFor(layout));
        const std::uint32_t sum = sim::settingsSum(img, layout);
        // The first and last byte of each primary range is moved by 5 modulo 256. The sum must
        // then shift by exactly that byte's change, which makes it a plain byte sum. Example: 0xFE
        // becomes 0x03, so the sum moves by 3 - 254. The image must then be inconsistent until
        // sealSettings.
        for (const int at : {o.primaryA, o.primaryAEnd - 1, o.primaryB, o.primaryBEnd - 1}) {
            SettingsImage changed = img;
            const int old = img[std::size_t(at)];
            const int now = (old + 5) & 0xFF;
            changed[std::size_t(at)] = std::uint8_t(now);
            EXPECT_EQ(sim::settingsSum(changed, layout),
                      sum - std::uint32_t(old) + std::uint32_t(now))
                << at;
            EXPECT_FALSE(sim::settingsConsistent(changed, layout));
            sim::sealSettings(changed, layout);
            EXPECT_TRUE(sim::settingsConsistent(changed, layout));
        }
        // Bytes just past primary A and the last byte of the block do not count toward the sum.
        for (const int at : {o.primaryAEnd, o.primaryAEnd + 1, 4095}) {
            SettingsImage changed = img;
            changed[std::size_t(at)] = 99;
            EXPECT_EQ(sim::settingsSum(changed, layout), sum) << at;
        }
    }
}

TEST(SettingsBlock, RefusesImpossibleDefaults)
{
    struct Case {
        const char* why;
        SettingsDefaults d;
    };
    // Each case breaks one rule, and defaultSettings must throw invalid_argument for each. All
    // start from default-constructed defaults except the last, which starts from the eight-input
    // defaults.
    std::vector<Case> cases(6);
    cases[0] = {"code too short", {}};
    cases[0].d.securityCode = "123";
    cases[1] = {"code not digits", {}};
    cases[1].d.securityCode = "12a4";
    cases[2] = {"entry code too long", {}};
    cases[2].d.entryCode = "123456789";
    cases[3] = {"system number 0", {}};
    cases[3].d.systemNumber = 0;
    cases[4] = {"analog type on a digital input", {}};
    cases[4].d.inputs.resize(1);
    cases[4].d.inputs[0].typeCode = 0;
    cases[5] = {"two mains voltages on an 8-input unit", defaultsFor(SettingsLayout::EightInputs)};
    cases[5].d.monitoredMains = 2;
    for (const auto& c : cases)
        EXPECT_THROW((void)sim::defaultSettings(c.d), std::invalid_argument) << c.why;
}

// ---- command 20 --------------------------------------------------------------------

TEST(SettingsBlock, ReadBlockAnswers)
{
    // The first answer byte is a status. It is 0 when the code does not match exactly, 1 for a
    // block past 15 or a switched-on read failure, and any other value on success, with the
    // block's 256 bytes after it.
    SettingsBlock block; // code 1234
    for (int b = 0; b < 16; ++b) {
        const auto answer = block.readBlock("1234", b);
        EXPECT_NE(answer[0], 0);
        EXPECT_NE(answer[0], 1);
        EXPECT_TRUE(std::equal(answer.begin() + 1, answer.end(), block.image().begin() + 256 * b))
            << b;
    }
    EXPECT_EQ(block.readBlock("4321", 0)[0], 0);
    EXPECT_EQ(block.readBlock("", 0)[0], 0);
    EXPECT_EQ(block.readBlock("12345", 0)[0], 0);
    EXPECT_EQ(block.readBlock("1234", 16)[0], 1);
    block.setReadFailure(true);
    EXPECT_EQ(block.readBlock("1234", 0)[0], 1);
}

// ---- write stream ------------------------------------------------------------------

TEST(SettingsBlock, RecordTextAndScrambleTable)
{
    const SettingsImage zeros{};
    // Sixteen zero bytes at address 0 render as byte count "10", address "0000", record type "00",
    // 32 zero digits and the check "F0".
    EXPECT_EQ(sim::settingsRecord(zeros, 0), ":10000000" + QString(32, '0') + "F0");
    EXPECT_TRUE(sim::settingsRecord(zeros, 4080).startsWith(":100FF000"));
    const std::string in = "0123456789ABCDEF:";
    std::string out;
    for (const char c : in)
        out += sim::scrambleChar(c);
    // Digits and letters map onto the same set of characters while ':' passes unchanged, and
    // unscrambleChar undoes scrambleChar for each of them.
    EXPECT_EQ(out, "8976543201DFEACB:");
    for (const char c : in)
        EXPECT_EQ(sim::unscrambleChar(sim::scrambleChar(c)), c);
    // Addresses must be multiples of 16 below 4096, so 8 and 4096 are refused.
    EXPECT_THROW((void)sim::settingsRecord(zeros, 8), std::invalid_argument);
    EXPECT_THROW((void)sim::settingsRecord(zeros, 4096), std::invalid_argument);
}

TEST(SettingsBlock, WriteRoundTripAcknowledgesEachRecordAndAppliesAtTheEnd)
{
    for (const auto layout : {SettingsLayout::TwentyInputs, SettingsLayout::EightInputs}) {
        SettingsBlock block(defaultsFor(layout));
        const SettingsImage target = changedImage(layout);
        block.beginProgramming();
        EXPECT_TRUE(block.programming());
        // Bytes before "*" are dropped without an answer, and "*" with its line end draws no
        // answer either.
        EXPECT_TRUE(feed(block, "\x11garbage").answer.empty()); // before "*"
        EXPECT_TRUE(feed(block, "*\r\n").answer.empty());
        for (int a = 0; a < sim::kSettingsBytes; a += 16) {
            const std::string rec = scrambled(sim::settingsRecord(target, a));
            const Fed fed = feed(block, rec);
            ASSERT_EQ(fed.answer, "~") << a;
            // The single "~" comes with the record's last character and no earlier.
            EXPECT_EQ(fed.answeredAfter[0], rec.size() - 1)
                << "acknowledged after the last character";
            EXPECT_EQ(block.securityCode(), "1234") << "not applied before the end record";
        }
        EXPECT_EQ(block.recordsAccepted(), 256);
        EXPECT_EQ(feed(block, scrambled(sim::kSettingsEndRecord)).answer, "~");
        EXPECT_FALSE(block.programming());
        EXPECT_FALSE(block.storeFailed());
        EXPECT_EQ(block.image(), target);
        EXPECT_EQ(block.securityCode(), "87654321");
        EXPECT_EQ(block.readBlock("1234", 0)[0], 0);
        EXPECT_NE(block.readBlock("87654321", 0)[0], 0);
    }
}

TEST(SettingsBlock, RefusedRecordsGetNoAcknowledgement)
{
    SettingsBlock block;
    const SettingsImage target = changedImage(SettingsLayout::TwentyInputs);
    block.beginProgramming();
    (void)feed(block, "*");
    const QString good = sim::settingsRecord(target, 0);
    QString badCheck = good;
    // A record is 43 characters (colon, 8 header digits, 32 data digits, 2 check digits), so index
    // 42 is the last check digit. Toggling it between '0' and '1' breaks only the check.
    badCheck[42] = badCheck[42] == '0' ? '1' : '0';
    const QString unscrambled = good; // sent without scrambling
    struct Case {
        std::string text;
        const char* why;
    };
    const Case refused[] = {
        {scrambled(badCheck), "bad check value"},
        {scrambled(withCheck(":10000800" + QString(32, '0'))), "address off a record boundary"},
        {scrambled(withCheck(":10100000" + QString(32, '0'))), "address past the block"},
        {scrambled(withCheck(":10000002" + QString(32, '0'))), "unknown record type"},
        {scrambled(withCheck(":0800000000000000000000000000")), "short byte count"},
        {scrambled(withCheck(":00000101")), "end record with an address"},
        {unscrambled.toStdString(), "not scrambled"},
        {scrambled(good).substr(0, 20), "cut short, then a new record starts"},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(feed(block, c.text).answer.empty()) << c.why;
    // None of the refused texts counts as an accepted record.
    EXPECT_EQ(block.recordsAccepted(), 0);
    // The cut-short record is still open here; this text starts with a new colon and is accepted,
    // so the partial one is discarded.
    EXPECT_EQ(feed(block, scrambled(good)).answer, "~"); // the same record sent right
    EXPECT_EQ(block.recordsAccepted(), 1);
}

TEST(SettingsBlock, AcknowledgementCharacterCanBeTheOtherOne)
{
    SettingsBlock block;
    // Only the number of answer bytes is checked, so the write still earns 257 answers with '@'.
    block.setAckChar('@');
    EXPECT_EQ(writeAll(block, changedImage(SettingsLayout::TwentyInputs)), 257);
    EXPECT_FALSE(block.storeFailed());
}

TEST(SettingsBlock, WritesThatAreNotStored)
{
    const SettingsImage target = changedImage(SettingsLayout::TwentyInputs);
    SettingsImage unsealed = target;
    // Flips the low bit of one primary byte after sealing, so the records carry an image whose
    // mirror and sum no longer match.
    unsealed[700] ^= 1; // primary byte changed without mirror and sum
    struct Case {
        const char* why;
        int records;
        bool storeFailure;
        const SettingsImage* image;
    };
    const Case cases[] = {
        {"records missing", 255, false, &target},
        {"store failure switched on", 256, true, &target},
        {"mirror and sum wrong", 256, false, &unsealed},
    };
    // Each case ends the stream normally, yet programming must end with storeFailed set and the
    // image untouched. A following full write of the sealed image then succeeds and clears
    // storeFailed.
    for (const auto& c : cases) {
        SettingsBlock block;
        const SettingsImage before = block.image();
        block.setStoreFailure(c.storeFailure);
        block.beginProgramming();
        (void)feed(block, "*");
        for (int r = 0; r < c.records; ++r)
            (void)feed(block, scrambled(sim::settingsRecord(*c.image, 16 * r)));
        (void)feed(block, scrambled(sim::kSettingsEndRecord));
        EXPECT_FALSE(block.programming()) << c.why;
        EXPECT_TRUE(block.storeFailed()) << c.why;
        EXPECT_EQ(block.image(), before) << c.why;
        // A later good write clears the failure.
        block.setStoreFailure(false);
        EXPECT_EQ(writeAll(block, target), 257) << c.why;
        EXPECT_FALSE(block.storeFailed()) << c.why;
        EXPECT_EQ(block.image(), target) << c.why;
    }
}

TEST(SettingsBlock, AbandonedStreamIsNotStored)
{
    SettingsBlock block;
    const SettingsImage before = block.image();
    block.beginProgramming();
    (void)feed(block, "*");
    for (int a = 0; a < sim::kSettingsBytes; a += 16)
        (void)feed(block,
                   scrambled(sim::settingsRecord(changedImage(SettingsLayout::TwentyInputs), a)));
    // Abandoning after all 256 records stores nothing and marks storeFailed; with programming off,
    // the end record draws no answer.
    block.abandonProgramming();
    EXPECT_FALSE(block.programming());
    EXPECT_TRUE(block.storeFailed());
    EXPECT_EQ(block.image(), before);
    EXPECT_TRUE(feed(block, scrambled(sim::kSettingsEndRecord)).answer.empty());
}

TEST(SettingsBlock, StopsAcknowledgingOnCue)
{
    SettingsBlock block;
    // After 10 answer bytes the block goes quiet but keeps taking records, so the write is still
    // applied.
    block.setStopAcknowledgingAfter(10);
    EXPECT_EQ(writeAll(block, changedImage(SettingsLayout::TwentyInputs)), 10);
    // The records still arrived, so the block is stored.
    EXPECT_FALSE(block.storeFailed());
    EXPECT_EQ(block.securityCode(), "87654321");
}

TEST(SettingsBlock, IdleBlockIgnoresBytes)
{
    SettingsBlock block;
    EXPECT_FALSE(block.programming());
    // Without beginProgramming, neither "*" nor a valid record gets an answer.
    EXPECT_TRUE(feed(block, "*" + scrambled(sim::settingsRecord(block.image(), 0))).answer.empty());
}

// ---- command 19 --------------------------------------------------------------------

TEST(SettingsBlock, ClockBytes)
{
    // unpackClock reads four bytes into a UTC date and time. An impossible month, an hour past 23,
    // or 29 February in a year without it gives an empty optional.
    const std::array<std::uint8_t, 4> leap{116, 189, 2, 8};
    EXPECT_EQ(sim::unpackClock(leap), QDateTime(QDate(2008, 2, 29), QTime(14, 37), Qt::UTC));
    const std::array<std::uint8_t, 4> midnight{0, 1, 1, 24};
    EXPECT_EQ(sim::unpackClock(midnight), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    const std::array<std::uint8_t, 4> badMonth{116, 189, 13, 8};
    EXPECT_FALSE(sim::unpackClock(badMonth).has_value());
    const std::array<std::uint8_t, 4> badHour{200, 1, 1, 8}; // hour 25
    EXPECT_FALSE(sim::unpackClock(badHour).has_value());
    const std::array<std::uint8_t, 4> noLeap{116, 189, 2, 9};
    EXPECT_FALSE(sim::unpackClock(noLeap).has_value());
}

} // namespace
