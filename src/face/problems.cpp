#include "face/problems.h"

namespace face {

void ProblemLog::report(const QString& text)
{
    if (shown_.contains(text))
        return;
    shown_.insert(text);
    messages_.report(text);
}

QString databaseProblem(const QString& detail)
{
    return QStringLiteral("Πρόβλημα στη βάση δεδομένων: %1").arg(detail);
}

QString portProblem(int comPort, const QString& serial, const QString& detail)
{
    return QStringLiteral("Η θύρα COM%1 του συστήματος %2 δεν είναι διαθέσιμη: %3")
        .arg(comPort)
        .arg(serial, detail);
}

QString unitSilent(int comPort, const QString& serial)
{
    return QStringLiteral("Το σύστημα %1 στη θύρα COM%2 δεν απαντά").arg(serial).arg(comPort);
}

QString otherUnitAnswers(int comPort, const QString& serial, const QString& reported)
{
    return QStringLiteral("Στη θύρα COM%1 απαντά σύστημα με αριθμό σειράς %2 αντί για %3")
        .arg(comPort)
        .arg(reported, serial);
}

} // namespace face
