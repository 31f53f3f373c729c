#include "settings/block_changes.h"

#include "link/fields.h"
#include "settings/contents.h"
#include "settings/editor_texts.h"
#include "settings/population.h"

namespace {
namespace link = veltrano::link;
}

namespace settings {

namespace {

const QString kLabelSeparator = QStringLiteral(" – ");
constexpr int kShownPhoneDigits = 3;
constexpr int kSecondsPerMinute = 60;

// One field of the editor as it shows it. `compared` tells a change apart where
// the shown text hides part of the value (a masked telephone number).
struct FieldText {
    QString key;
    QString label;
    QString text;
    QString compared;
};

class Fields {
  public:
    void add(const QString& key, const QString& label, const QString& text)
    {
        list_.push_back({key, label, text, text});
    }
    void addMasked(const QString& key, const QString& label, const QString& value)
    {
        list_.push_back({key, label, maskedPhone(value), value});
    }
    [[nodiscard]] const std::vector<FieldText>& list() const { return list_; }

  private:
    std::vector<FieldText> list_;
};

QString yesNo(bool on)
{
    return on ? kYesText : kNoText;
}

QString labelOf(const QString& group, const QString& caption)
{
    return group + kLabelSeparator + caption;
}

// "09:30 - 13:45" from the list positions of a row (0: the empty entry, "--").
QString periodText(const Period& p)
{
    if (p == Period{})
        return {};
    const auto part = [](int position) {
        return position == 0 ? QStringLiteral("--")
                             : QStringLiteral("%1").arg(position - 1, 2, 10, QLatin1Char('0'));
    };
    return QStringLiteral("%1:%2 - %3:%4")
        .arg(part(p.startHour), part(p.startMinute), part(p.endHour), part(p.endMinute));
}

QString entryText(const QStringList& entries, int position)
{
    return position >= 0 && position < entries.size() ? entries[position] : QString();
}

void addInput(Fields& out, const Contents& c, int i)
{
    const InputContents& in = c.inputs[static_cast<std::size_t>(i)];
    const QString key = QStringLiteral("input.%1.").arg(i + 1);
    const QString row = kInputCaption + u' ' + QString::number(i + 1);
    const auto add = [&](const char* field, const QString& caption, const QString& text) {
        out.add(key + QLatin1String(field), labelOf(row, caption), text);
    };
    const int type = typeCode(c, i).value_or(-1);
    const std::vector<TypeEntry> types = typeEntries(c.layout, i);
    const bool contact = isContactType(type);
    const bool measuring = isMeasuringType(type);
    // The readings are those of an analog input's scale, used by a transmitter.
    const bool scaled = mapOf(c.layout).isAnalog(i) && isTransmitterType(type);

    add("name", kPointNameCaption, in.name.text);
    add("type", kTypeCaption,
        in.type >= 0 && in.type < static_cast<int>(types.size())
            ? types[static_cast<std::size_t>(in.type)].text
            : QString());
    add("upper", kUpperLimitCaption, contact ? QString() : in.upper);
    add("lower", kLowerLimitCaption, contact ? QString() : in.lower);
    add("contactAlarm", kContactAlarmCaption,
        contact ? entryText(contactStates(), in.contactState) : QString());
    add("loggingRate", kLoggingRateCaption, in.loggingRate);
    add("deviation", kDeviationCaption, measuring ? in.deviation : QString());
    add("hysteresis", kHysteresisCaption, measuring ? in.hysteresis : QString());
    add("delay", kDelayCaption, in.delay);
    add("logInside", kEventLoggingCaption + u' ' + kInsideCaption, yesNo(in.logInside));
    add("logOutside", kEventLoggingCaption + u' ' + kOutsideCaption, yesNo(in.logOutside));
    add("messages", kMessagesCaption, yesNo(in.messages));
    add("reading4mA", kReading4mACaption, scaled ? in.reading4mA : QString());
    add("reading20mA", kReading20mACaption, scaled ? in.reading20mA : QString());
    add("active", kActiveCaption, in.active ? kActiveText : kInactiveText);
}

// Every field of the editor that a block fills, but the codes, in the editor's order.
std::vector<FieldText> fieldTexts(const Contents& c)
{
    const LayoutMap& m = mapOf(c.layout);
    Fields out;
    for (int k = 0; k < kPhones; ++k)
        out.addMasked(QStringLiteral("phone.%1").arg(k + 1),
                      labelOf(kPhonesCaption, QString::number(k + 1)),
                      c.phones[static_cast<std::size_t>(k)]);
    out.add(QStringLiteral("rings"), kRingsCaption, QString::number(c.rings + kRingsOffset));
    for (int r = 0; r < kScheduleRows; ++r) {
        const int day = r / 2;
        const int period = r % 2;
        out.add(QStringLiteral("schedule.%1.%2").arg(day + 1).arg(period + 1),
                labelOf(kScheduleCaption,
                        kDayCaptions[day] + u' '
                            + (period == 0 ? kFirstPeriodCaption : kSecondPeriodCaption)),
                periodText(c.schedule[static_cast<std::size_t>(r)]));
    }
    out.add(QStringLiteral("system.number"), kSystemNumberCaption, c.systemNumber);
    out.add(QStringLiteral("system.name"), kSystemNameCaption, c.systemName.text);
    for (int i = 0; i < m.inputs; ++i)
        addInput(out, c, i);
    if (m.selector >= 0)
        out.add(QStringLiteral("selector"), kSelectorCaption,
                c.selector12V ? kSelector12V : kSelector5V);
    for (int j = 0; j < m.voltages; ++j)
        out.add(QStringLiteral("voltage.%1.name").arg(j + 1),
                labelOf(kVoltageCaption + u' ' + QString::number(j + 1), kVoltageNameCaption),
                c.voltageNames[static_cast<std::size_t>(j)].text);
    out.add(QStringLiteral("mains.monitored"), kMonitoredVoltagesCaption,
            entryText(voltageEntries(c.layout), c.monitoredVoltages));
    out.add(QStringLiteral("mains.interruptionDelay"), kInterruptionDelayCaption,
            c.interruptionDelay);
    out.add(QStringLiteral("mains.logging"), labelOf(kMainsCaption, kEventLoggingCaption),
            yesNo(c.mainsLogging));
    out.add(QStringLiteral("mains.messages"), labelOf(kMainsCaption, kMessagesCaption),
            yesNo(c.mainsMessages));
    return out.list();
}

QString shown(const QString& text)
{
    return text.isEmpty() ? kNothingShown : text;
}

std::optional<double> limitIfUsed(const Image& block, int at, bool used)
{
    // The value as the editor shows it, not the single's binary neighbour of it.
    return used ? std::optional<double>(formatNumber(link::readSingle(block, at)).toDouble())
                : std::nullopt;
}

store::InputLimits inputLimits(const Image& block, const Contents& c, int i)
{
    const int record = mapOf(c.layout).inputRecord(i);
    const std::uint8_t flags = block[static_cast<std::size_t>(record + kFlagsField)];
    const bool contact = isContactType(typeCode(c, i).value_or(-1));
    store::InputLimits limits;
    limits.high =
        limitIfUsed(block, record + kUpperField, !contact && link::testBit(flags, kUpperUsedBit));
    limits.low =
        limitIfUsed(block, record + kLowerField, !contact && link::testBit(flags, kLowerUsedBit));
    limits.loggingSeconds = link::readWord(block, record + kLoggingRateField) * kSecondsPerMinute;
    return limits;
}

QByteArray bytesOf(const Image& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

} // namespace

std::vector<store::ChangedField> changedFields(const Image& before, const Image& after,
                                               const QString& model)
{
    const std::vector<FieldText> was = fieldTexts(populate(before, model));
    const std::vector<FieldText> is = fieldTexts(populate(after, model));
    std::vector<store::ChangedField> changed;
    for (std::size_t n = 0; n < was.size(); ++n) {
        if (was[n].compared != is[n].compared)
            changed.push_back({was[n].key, was[n].label, shown(was[n].text), shown(is[n].text)});
    }
    return changed;
}

QString maskedPhone(const QString& number)
{
    const qsizetype kept = number.size() > kShownPhoneDigits ? kShownPhoneDigits : 0;
    return QString(number.size() - kept, u'*') + number.right(kept);
}

std::vector<store::InputLimitsChange> limitsChanges(const Image& before, const Image& after,
                                                    const QString& model)
{
    const Contents was = populate(before, model);
    const Contents is = populate(after, model);
    std::vector<store::InputLimitsChange> changes;
    for (int i = 0; i < inputCount(was.layout); ++i)
        changes.push_back({i + 1, inputLimits(before, was, i), inputLimits(after, is, i)});
    return changes;
}

Image withoutCodes(const Image& block, Layout layout)
{
    const LayoutMap& m = mapOf(layout);
    const Area& area = m.primary[0];
    Image out = block;
    std::uint32_t removed = 0;
    for (const int field : {m.securityCode, m.entryCode}) {
        for (int at = field; at < field + kCodeBytes; ++at) {
            removed += out[static_cast<std::size_t>(at)];
            out[static_cast<std::size_t>(at)] = 0;
            out[static_cast<std::size_t>(area.mirror + at - area.from)] = 0;
        }
    }
    for (const int sum : {m.sum, 0})
        link::writeLong(out, sum, static_cast<std::uint32_t>(link::readLong(out, sum)) - removed);
    return out;
}

store::SettingsWriteAttempt writeAttempt(const QString& serial, const QString& model,
                                         const Image& before, const Image& after,
                                         const QString& who, std::int64_t atUtcMs)
{
    const Layout layout = layoutOf(model);
    return {serial,
            who,
            atUtcMs,
            bytesOf(withoutCodes(before, layout)),
            bytesOf(withoutCodes(after, layout)),
            changedFields(before, after, model),
            limitsChanges(before, after, model)};
}

} // namespace settings
