/*
 * Maps the numeric codes the store keeps to the Greek words the pages show: sensor types and
 * units, online flags, sensor states, faults, mains states, event conditions and request replies.
 * It also gives the plain ASCII keys a page uses for a sensor state. Each function is a pure
 * switch over its code. Most have a fallback for values they do not list, so an unexpected code
 * still gives a readable text.
 */
#include "web/texts.h"

namespace web::text {

QString sensorType(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Θερμοκρασία");
    case 1:
        return QStringLiteral("Υγρασία");
    case 2:
        return QStringLiteral("Επαφή");
    case 3:
        return QStringLiteral("Πίεση");
    default:
        // An unlisted type keeps its number in the text, so type 7 reads as the fallback words
        // followed by 7.
        return QStringLiteral("Άγνωστος τύπος %1").arg(type);
    }
}

QString sensorUnit(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("°C");
    case 1:
        return QStringLiteral("%RH");
    case 3:
        return QStringLiteral("bar");
    default:
        // Type 2 (contact) and any unlisted type have no unit and get an empty string.
        return {};
    }
}

QString onlineState(int online)
{
    switch (online) {
    case 1:
        return QStringLiteral("Σε σύνδεση");
    case 2:
        return QStringLiteral("Σε προγραμματισμό από το μενού της");
    default:
        // Every value other than 1 or 2, 0 included, reads as off line.
        return QStringLiteral("Εκτός σύνδεσης");
    }
}

const char* sensorStateKey(SensorState state)
{
    switch (state) {
    case SensorState::Inside:
        return "inside";
    case SensorState::Outside:
        return "outside";
    case SensorState::Fault:
        return "fault";
    case SensorState::Unknown:
        // Unknown breaks out to the text after the switch, which also catches any value outside
        // the enum.
        break;
    }
    return "unknown";
}

QString sensorState(SensorState state)
{
    switch (state) {
    case SensorState::Inside:
        return QStringLiteral("Εντός ορίων");
    case SensorState::Outside:
        return QStringLiteral("Εκτός ορίων");
    case SensorState::Fault:
        return QStringLiteral("Βλάβη");
    case SensorState::Unknown:
        break;
    }
    return QStringLiteral("Χωρίς ένδειξη");
}

QString fault(int type, int number)
{
    // Only type 1 is a sensor input, and it carries its number. Every other type is treated as a
    // fault of the unit itself.
    if (type == 1)
        return QStringLiteral("Βλάβη αισθητήρα %1").arg(number);
    switch (number) {
    case 2:
        return QStringLiteral("Βλάβη μνήμης (σφάλμα συστήματος 2)");
    case 4:
        return QStringLiteral("Μη έγκυρο ρολόι (σφάλμα συστήματος 4)");
    default:
        return QStringLiteral("Σφάλμα συστήματος %1").arg(number);
    }
}

QString mainsState(std::optional<bool> powered, std::optional<bool> fault)
{
    // A fault outranks the power reading: a fault of true gives the fault text even when powered
    // is unset.
    if (fault.value_or(false))
        return QStringLiteral("Βλάβη τάσης");
    // With no power reading, a fault flag that is present (false by now) still says there is no
    // fault. With neither present, the text says there is no reading.
    if (!powered)
        return fault ? QStringLiteral("Χωρίς βλάβη") : QStringLiteral("Χωρίς ένδειξη");
    return *powered ? QStringLiteral("Με τάση") : QStringLiteral("Χωρίς τάση");
}

QString unitEvent(int condition)
{
    return QStringLiteral("Συμβάν μονάδας (κωδικός %1)").arg(condition);
}

QString sensorEvent(int sensorType, int condition)
{
    // Only type 2 is a contact. For every other type, condition 1 means the reading left its
    // limits.
    if (sensorType == 2)
        return condition == 1 ? QStringLiteral("Συναγερμός επαφής")
                              : QStringLiteral("Επαφή σε κανονική κατάσταση");
    return condition == 1 ? QStringLiteral("Έξοδος εκτός ορίων")
                          : QStringLiteral("Επιστροφή εντός ορίων");
}

QString mainsEvent(int powerCondition)
{
    return QStringLiteral("Συμβάν τάσης (κατάσταση %1)").arg(powerCondition);
}

QString requestReply(std::optional<int> reply, bool completed, bool unitOnline)
{
    // An unserved request shows the wait, worded by whether the unit is on line. The reply is not
    // looked at then.
    if (!completed)
        return unitOnline ? QStringLiteral("Σε αναμονή: ο διακομιστής θα το εκτελέσει στην "
                                           "επόμενη επίσκεψη της μονάδας")
                          : QStringLiteral("Σε αναμονή: η μονάδα είναι εκτός σύνδεσης");
    // A missing reply counts as 0 and, like any unlisted code, reads as completed without a reply.
    switch (reply.value_or(0)) {
    case 1:
        return QStringLiteral("Εκτελέστηκε");
    case 2:
        return QStringLiteral("Η μονάδα απέρριψε την εντολή");
    case 3:
        return QStringLiteral("Η μονάδα δεν απάντησε");
    case 4:
        return QStringLiteral("Η μονάδα προγραμματίζεται από το μενού της");
    case 5:
        return QStringLiteral("Η μονάδα έδωσε άγνωστη απάντηση");
    default:
        return QStringLiteral("Ολοκληρώθηκε χωρίς απάντηση");
    }
}

} // namespace web::text
