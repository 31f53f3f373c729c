#pragma once
// The settings editor's captions that also name its fields outside the window: the
// window shows them, and the history of changes labels each changed field with them
// (block_changes.h), so that an inspector reads the names the operator saw.

#include <QString>
#include <QStringList>

namespace settings {

// Tab "Τηλεφωνική Ειδοποίηση".
inline const QString kPhonesCaption = QStringLiteral("Τηλέφωνα Ειδοποίησης");
inline const QString kRingsCaption = QStringLiteral("Αριθμός Χτύπων Τηλεφώνου");
inline const QString kScheduleCaption = QStringLiteral("Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης");
// Sunday first, as the rows of the schedule.
inline const QStringList kDayCaptions = {
    QStringLiteral("Κυριακή"), QStringLiteral("Δευτέρα"), QStringLiteral("Τρίτη"),
    QStringLiteral("Τετάρτη"), QStringLiteral("Πέμπτη"),  QStringLiteral("Παρασκευή"),
    QStringLiteral("Σάββατο"),
};
inline const QString kFirstPeriodCaption = QStringLiteral("1η Περίοδος");
inline const QString kSecondPeriodCaption = QStringLiteral("2η Περίοδος");

// Tab "Αναγνωριστικά Συστήματος".
inline const QString kSystemNumberCaption = QStringLiteral("Αριθμός Συστήματος");
inline const QString kSystemNameCaption = QStringLiteral("Όνομα Συστήματος");

// Tab "Ρυθμίσεις Αισθητηρίων": the row of input n is "Αισθητήριο n".
inline const QString kInputCaption = QStringLiteral("Αισθητήριο");
inline const QString kPointNameCaption = QStringLiteral("Όνομα Σημείου");
inline const QString kTypeCaption = QStringLiteral("Τύπος");
inline const QString kUpperLimitCaption = QStringLiteral("Μέγιστο Όριο");
inline const QString kLowerLimitCaption = QStringLiteral("Ελάχιστο Όριο");
inline const QString kLoggingRateCaption = QStringLiteral("Ρυθμός Καταγραφής");
inline const QString kDeviationCaption = QStringLiteral("Απόκλιση");
inline const QString kHysteresisCaption = QStringLiteral("Υστέριση Ορίων");
inline const QString kDelayCaption = QStringLiteral("Καθυστέρηση Εκτός Ορίων");
// Stands over "Εντός" and "Εκτός"; also a row of the mains tab.
inline const QString kEventLoggingCaption = QStringLiteral("Καταγραφή Συμβάντων");
inline const QString kInsideCaption = QStringLiteral("Εντός");
inline const QString kOutsideCaption = QStringLiteral("Εκτός");
inline const QString kMessagesCaption = QStringLiteral("Δημιουργία Μηνυμάτων");
inline const QString kReading4mACaption = QStringLiteral("Ένδειξη 4mA");
inline const QString kReading20mACaption = QStringLiteral("Ένδειξη 20mA");
inline const QString kActiveCaption = QStringLiteral("Ενεργό");
// The alarm state of a contact input, whose list takes the place of the two limits
// and has no caption of its own in the window.
inline const QString kContactAlarmCaption = QStringLiteral("Συναγερμός επαφής");
inline const QString kSelectorCaption = QStringLiteral("Επιλογέας KX-4");
inline const QString kSelector5V = QStringLiteral("5 V");
inline const QString kSelector12V = QStringLiteral("12 V");

// Tab "Ρυθμίσεις Δικτύου Ρεύματος": the row of voltage j is "Τάση j".
inline const QString kMainsCaption = QStringLiteral("Ρυθμίσεις Δικτύου Ρεύματος");
inline const QString kVoltageCaption = QStringLiteral("Τάση");
inline const QString kVoltageNameCaption = QStringLiteral("Όνομα Τάσης");
inline const QString kMonitoredVoltagesCaption = QStringLiteral("Παρακολούθηση Δικτύου Ρεύματος");
inline const QString kInterruptionDelayCaption = QStringLiteral("Καθυστέρηση Διακοπής");

// The toggles' captions.
inline const QString kYesText = QStringLiteral("Ναι");
inline const QString kNoText = QStringLiteral("Όχι");
inline const QString kActiveText = QStringLiteral("Ενεργό");
inline const QString kInactiveText = QStringLiteral("Ανενεργό");

} // namespace settings
