#include "web/changes_view.h"

#include "web/lookup.h"
#include "web/texts.h"

#include <QJsonArray>

namespace web {

namespace {

QString outcomeText(store::ChangeOutcome outcome)
{
    switch (outcome) {
    case store::ChangeOutcome::Done:
        return QStringLiteral("Ολοκληρώθηκε");
    case store::ChangeOutcome::Failed:
        return QStringLiteral("Απέτυχε");
    case store::ChangeOutcome::Withdrawn:
        return QStringLiteral("Αποσύρθηκε από το τερματικό");
    case store::ChangeOutcome::Unknown:
        break;
    }
    return QStringLiteral("Άγνωστη έκβαση: σε εξέλιξη, ή ο διακομιστής σταμάτησε πριν την "
                          "καταγράψει");
}

const char* outcomeKey(store::ChangeOutcome outcome)
{
    switch (outcome) {
    case store::ChangeOutcome::Done:
        return "done";
    case store::ChangeOutcome::Failed:
        return "failed";
    case store::ChangeOutcome::Withdrawn:
        return "withdrawn";
    case store::ChangeOutcome::Unknown:
        break;
    }
    return "unknown";
}

QString inputName(const store::UnitView& unit, int number)
{
    for (const store::SensorView& s : unit.sensors)
        if (s.number == number)
            return sensorLabel(s);
    return QStringLiteral("Αισθητήρας %1").arg(number);
}

} // namespace

QString requestText(std::optional<std::int64_t> type, const QString& attributes,
                    const store::UnitView& unit)
{
    const QStringList parts = attributes.split(u';');
    const auto quoted = [](const QString& s) { return QStringLiteral("«%1»").arg(s); };
    switch (type.value_or(0)) {
    case 1: // the code was never kept: what follows it
        return QStringLiteral("Εντολή στη μονάδα: %1").arg(parts.mid(1).join(u';'));
    case 2:
        return parts.value(parts.size() - 1) == QLatin1String("1")
                   ? QStringLiteral("Ενεργοποίηση της μονάδας")
                   : QStringLiteral("Απενεργοποίηση της μονάδας");
    case 3:
        return QStringLiteral("Μετονομασία μονάδας σε %1").arg(quoted(attributes));
    case 4:
        return QStringLiteral("Μετονομασία του «%1» σε %2")
            .arg(inputName(unit, parts.value(1).toInt()), quoted(parts.value(0)));
    case 5:
        return QStringLiteral("Μετονομασία εισόδου τάσης %1 σε %2")
            .arg(parts.value(1), quoted(parts.value(0)));
    default:
        return QStringLiteral("Αίτημα τύπου %1").arg(type ? QString::number(*type) : QString());
    }
}

QJsonObject changesJson(const std::vector<store::ChangeEntry>& entries, std::int64_t total,
                        int page, int size, const store::UnitView& unit, const SiteZone& site)
{
    const QJsonValue null(QJsonValue::Null);
    QJsonArray rows;
    for (const store::ChangeEntry& e : entries) {
        const bool settings = e.kind == store::ChangeKind::SettingsWrite;
        QJsonArray fields;
        for (const store::ChangedField& f : e.fields)
            fields.append(QJsonObject{{QStringLiteral("key"), f.key},
                                      {QStringLiteral("label"), f.label},
                                      {QStringLiteral("before"), f.before},
                                      {QStringLiteral("after"), f.after}});
        QJsonObject row{
            {QStringLiteral("id"), static_cast<double>(e.id)},
            {QStringLiteral("time"), site.isoText(e.atUtcMs)},
            {QStringLiteral("who"), e.who},
            {QStringLiteral("kind"),
             settings ? QStringLiteral("settings") : QStringLiteral("request")},
            {QStringLiteral("kindText"),
             settings ? QStringLiteral("Εγγραφή ρυθμίσεων") : QStringLiteral("Αίτημα τερματικού")},
            {QStringLiteral("outcome"), QLatin1String(outcomeKey(e.outcome))},
            {QStringLiteral("outcomeText"), outcomeText(e.outcome)},
            {QStringLiteral("outcomeTime"),
             e.outcomeAtUtcMs ? QJsonValue(site.isoText(*e.outcomeAtUtcMs)) : null},
            {QStringLiteral("fields"), fields},
        };
        if (!settings) {
            row.insert(
                QStringLiteral("request"),
                QJsonObject{
                    {QStringLiteral("id"),
                     e.requestId ? QJsonValue(static_cast<double>(*e.requestId)) : null},
                    {QStringLiteral("text"), requestText(e.requestType, e.requestAttributes, unit)},
                    {QStringLiteral("reply"),
                     e.requestReply ? QJsonValue(static_cast<double>(*e.requestReply)) : null},
                    {QStringLiteral("replyText"), e.requestReply ? text::requestReply(
                                                      static_cast<int>(*e.requestReply), true, true)
                                                                 : QString()},
                });
        }
        rows.append(row);
    }
    return {
        {QStringLiteral("serial"), unit.serial},
        {QStringLiteral("unitName"), unitLabel(unit)},
        {QStringLiteral("page"), page},
        {QStringLiteral("pages"), static_cast<double>((total + size - 1) / size)},
        {QStringLiteral("total"), static_cast<double>(total)},
        {QStringLiteral("rows"), rows},
    };
}

} // namespace web
