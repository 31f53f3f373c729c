/*
 * Checks the editor's Contents rule by rule and returns the first Failure, or nothing when every
 * rule passes. validate runs checkInput on each input in order (rules 1 to 9), then checks the
 * interruption delay, the telephone numbers and the system number. Next come the two codes, each
 * entered twice, then the schedule periods, and last the date and time unless the computer's clock
 * is used. Boxes are read through boxNumber and boxInteger, so a box they give no value for fails
 * any rule that needs one.
 */
#include "settings/validation.h"

#include <cfloat>
#include <cmath>

namespace settings {

namespace {

struct Range {
    double low;
    double high;
};

// Means no limit: any value a single can hold passes.
constexpr Range kAnyNumber{-FLT_MAX, FLT_MAX};
constexpr Range kHumidityRange{0.0, 100.0};
constexpr Range kDigitalTemperatureRange{-55.0, 150.0};
constexpr Range kPressureRange{-600.0, 600.0};
constexpr Range kDeviationRange{-20.0, 20.0};
// Hysteresis must be at least 0.1; the only upper bound is the range of a single.
constexpr Range kHysteresisRange{0.1, FLT_MAX};
// Shared bound for the logging rate, the delay and the interruption delay, each checked as 1 to
// 1440.
constexpr int kLongestDelay = 1440;
constexpr int kLongestPhone = 21;
// Entry and security codes must be 4 to 8 digits.
constexpr int kShortestCode = 4;
constexpr int kLongestCode = 8;

// Types not listed here, kTemperatureType among them, accept any number.
Range limitRange(int type)
{
    switch (type) {
    case kHumidityType:
        return kHumidityRange;
    case kDigitalTemperatureType:
        return kDigitalTemperatureRange;
    case kPressureType:
        return kPressureRange;
    default:
        return kAnyNumber;
    }
}

// A box that holds a number within the range; an empty box holds none.
bool numberWithin(const QString& text, Range range)
{
    const std::optional<double> value = boxNumber(text);
    // Both bounds are inclusive: 100 passes the humidity range and 100.5 does not.
    return value && *value >= range.low && *value <= range.high;
}

bool integerWithin(const QString& text, int low, int high)
{
    const std::optional<int> value = boxInteger(text);
    return value && *value >= low && *value <= high;
}

// Upper limit - lower limit >= 1, compared at six decimals so that the limits 1.2
// and 0.2 are 1 apart as entered.
bool limitsApart(const QString& upper, const QString& lower)
{
    constexpr double kMillionths = 1e6;
    // Dereferences both boxes unchecked, so checkInput calls it only after both passed
    // numberWithin. Example: 1.2 - 0.2 gives 0.9999999999999999 in doubles; times 1e6 that rounds
    // to 1000000, so the two limits pass.
    return std::round((*boxNumber(upper) - *boxNumber(lower)) * kMillionths) >= kMillionths;
}

bool readingsValid(const InputContents& in, int type)
{
    // For readings only humidity and pressure are bounded; digital temperature's range does not
    // apply.
    const Range range = type == kHumidityType   ? kHumidityRange
                        : type == kPressureType ? kPressureRange
                                                : kAnyNumber;
    // The order matters: scaleOf dereferences both numbers, so it runs only after both boxes hold
    // values within range.
    return numberWithin(in.reading4mA, range) && numberWithin(in.reading20mA, range)
           && scaleOf(*boxNumber(in.reading4mA), *boxNumber(in.reading20mA));
}

std::optional<Failure> checkInput(const Contents& contents, int i)
{
    const InputContents& in = contents.inputs[static_cast<std::size_t>(i)];
    // Appends the input's number counted from 1, so index 2 adds "3 !".
    const auto fail = [i](int rule, const QString& message) {
        return Failure{rule, message + QString::number(i + 1) + QStringLiteral(" !")};
    };
    const std::optional<int> type = typeCode(contents, i);
    // Limits are checked only for measuring types. An empty limit box is allowed and skips both
    // its own check and the apart check.
    if (type && isMeasuringType(*type)) {
        const Range range = limitRange(*type);
        if (!in.lower.isEmpty() && !numberWithin(in.lower, range))
            return fail(1, kLimitsMessage);
        if (!in.upper.isEmpty() && !numberWithin(in.upper, range))
            return fail(2, kLimitsMessage);
        if (!in.lower.isEmpty() && !in.upper.isEmpty() && !limitsApart(in.upper, in.lower))
            return fail(3, kLimitsMessage);
    }
    // An empty logging rate fails as rule 4, before the range check of rule 5.
    if (in.loggingRate.isEmpty())
        return fail(4, kLoggingRateMessage);
    if (!integerWithin(in.loggingRate, 1, kLongestDelay))
        return fail(5, kLoggingRateMessage);
    // Unlike the limits, deviation and hysteresis have no exception for an empty box, so an empty
    // box fails.
    if (!numberWithin(in.deviation, kDeviationRange))
        return fail(6, kDeviationMessage);
    if (!numberWithin(in.hysteresis, kHysteresisRange))
        return fail(7, kHysteresisMessage);
    if (!integerWithin(in.delay, 1, kLongestDelay))
        return fail(8, kDelayMessage);
    // Readings are checked only on analog inputs with a transmitter type; an input with no type
    // code skips this check.
    if (mapOf(contents.layout).isAnalog(i) && type && isTransmitterType(*type)
        && !readingsValid(in, *type))
        return fail(9, kReadingsMessage);
    return std::nullopt;
}

bool phoneValid(const QString& phone)
{
    static const QString allowed = QStringLiteral("0123456789*#p");
    // Accepts at most 21 characters, each from the allowed set.
    if (phone.size() > kLongestPhone)
        return false;
    for (const QChar c : phone) {
        if (!allowed.contains(c))
            return false;
    }
    return true;
}

bool codeValid(const QString& code)
{
    if (code.size() < kShortestCode || code.size() > kLongestCode)
        return false;
    for (const QChar c : code) {
        // Accepts only ASCII digits: "12a4" fails at 'a', and "123" fails on its length.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool within(int position, int count)
{
    // True for positions 0 to count - 1.
    return position >= 0 && position < count;
}

// Rule 17: every box of the row at its empty entry, or none.
bool periodComplete(const Period& p)
{
    // All four at 0 means an unset row. A set row needs each value from 1 to positions - 1, since
    // position 0 is the empty entry.
    const bool unset = p.startHour == 0 && p.startMinute == 0 && p.endHour == 0 && p.endMinute == 0;
    const bool set = within(p.startHour - 1, kHourPositions - 1)
                     && within(p.startMinute - 1, kMinutePositions - 1)
                     && within(p.endHour - 1, kHourPositions - 1)
                     && within(p.endMinute - 1, kMinutePositions - 1);
    return unset || set;
}

// Rule 18 for a period that is set: it does not end before it starts.
bool periodInOrder(const Period& p)
{
    // Compares positions, and equal start and end pass: start (3,5) with end (3,5) is in order,
    // while (4,0) with end (3,9) is not.
    return p.endHour > p.startHour || (p.endHour == p.startHour && p.endMinute >= p.startMinute);
}

bool clockValid(const Contents& c)
{
    // Positions count from 0, and the conversion below maps day 0 to the 1st, month 0 to the first
    // month and year 0 to 2000.
    if (!within(c.day, kDayPositions) || !within(c.month, kMonthPositions)
        || !within(c.year, kYearPositions) || !within(c.hour, kHourPositions - 1)
        || !within(c.minute, kMinutePositions - 1))
        return false;
    const int day = c.day + 1;
    const int month = c.month + 1;
    const int year = c.year + 2000;
    // February allows day 29 only when the year divides by 4.
    if (month == 2)
        return day <= 28 || (day == 29 && year % 4 == 0);
    if (month == 4 || month == 6 || month == 9 || month == 11)
        return day <= 30;
    // Other months accept any day the position check let through.
    return true;
}

} // namespace

std::optional<Failure> validate(const Contents& contents)
{
    // Inputs are checked in order, so the message shown belongs to the first failing input.
    for (int i = 0; i < inputCount(contents.layout); ++i) {
        if (const std::optional<Failure> failure = checkInput(contents, i))
            return failure;
    }
    if (!integerWithin(contents.interruptionDelay, 1, kLongestDelay))
        return Failure{10, kInterruptionDelayMessage};
    for (int k = 0; k < kPhones; ++k) {
        const QString& phone = contents.phones[static_cast<std::size_t>(k)];
        if (!phone.isEmpty() && !phoneValid(phone))
            return Failure{11, kPhoneMessage + QString::number(k + 1) + kPhoneMessageEnd};
    }
    if (!integerWithin(contents.systemNumber, 1, 255))
        return Failure{12, kSystemNumberMessage};
    // The two entries must match before the code itself is checked, so rule 13 wins over rule 14
    // when both fail.
    if (contents.entryCode[0] != contents.entryCode[1])
        return Failure{13, kEntryCodeMismatchMessage};
    if (!codeValid(contents.entryCode[0]))
        return Failure{14, kEntryCodeMessage};
    if (contents.securityCode[0] != contents.securityCode[1])
        return Failure{15, kSecurityCodeMismatchMessage};
    if (!codeValid(contents.securityCode[0]))
        return Failure{16, kSecurityCodeMessage};
    // Each period is checked for completeness first and then for order. An unset period (start
    // hour 0) skips the order check.
    for (const Period& period : contents.schedule) {
        if (!periodComplete(period))
            return Failure{17, kScheduleMessage};
        if (period.startHour != 0 && !periodInOrder(period))
            return Failure{18, kScheduleMessage};
    }
    // The date and time boxes are ignored when the computer's clock will be used.
    if (!contents.clockFromComputer && !clockValid(contents))
        return Failure{19, kDateMessage};
    return std::nullopt;
}

} // namespace settings
