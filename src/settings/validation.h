#pragma once
// The checks of the editor's contents before anything is built or sent: the rules run
// in a fixed order and the first that fails gives the message the operator sees,
// titled kValidationTitle with the warning icon. A box whose rule needs a number or
// an integer fails that rule when its text is none: nothing is ever written from it.

#include "settings/contents.h"

#include <QString>
#include <optional>

namespace settings {

inline const QString kValidationTitle = QStringLiteral("Λάθος επιλογή");

// The messages. Those about one input are followed by its number and " !"; the
// telephone number's number goes between its two parts.
inline const QString kLimitsMessage = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Μέγιστο όριο' και 'Ελάχιστο όριο' του αισθητηρίου ");
inline const QString kLoggingRateMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Ρυθμός καταγραφής' του αισθητηρίου ");
inline const QString kDeviationMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Απόκλιση' του αισθητηρίου ");
inline const QString kHysteresisMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Υστέριση ορίων' του αισθητηρίου ");
inline const QString kDelayMessage = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Καθυστέρηση εκτός ορίων' του αισθητηρίου ");
inline const QString kReadingsMessage = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Ένδειξη 4mA' και 'Ένδειξη 20mA' του αισθητηρίου ");
inline const QString kInterruptionDelayMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Καθυστέρηση διακοπής' στις 'Ρυθμίσεις "
                   "Δικτύου Ρεύματος' !");
inline const QString kPhoneMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στoν αριθμό τηλεφώνου ");
inline const QString kPhoneMessageEnd = QStringLiteral(" στην 'Τηλεφωνική Ειδοποίηση' !");
inline const QString kSystemNumberMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Αριθμός συστήματος' στα "
                   "'Αναγνωριστικά Συστήματος' !");
inline const QString kEntryCodeMismatchMessage =
    QStringLiteral("Εντοπίστηκε ασυμφωνία μεταξύ των πεδίων 'Κωδικός Εισόδου' και 'Επιβεβαίωση "
                   "Κωδικού Εισόδου' στο 'Κωδικοί Συστήματος' !");
inline const QString kEntryCodeMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Κωδικός Εισόδου' και 'Επιβεβαίωση "
                   "Κωδικού Εισόδου' στο 'Κωδικοί Συστήματος' !");
inline const QString kSecurityCodeMismatchMessage =
    QStringLiteral("Εντοπίστηκε ασυμφωνία μεταξύ των πεδίων 'Κωδικός Ασφαλείας' και 'Επιβεβαίωση "
                   "Κωδικού Ασφαλείας' στο 'Κωδικοί Συστήματος' !");
inline const QString kSecurityCodeMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στα πεδία 'Κωδικός Ασφαλείας' και 'Επιβεβαίωση "
                   "Κωδικού Ασφαλείας' στο 'Κωδικοί Συστήματος' !");
inline const QString kScheduleMessage = QStringLiteral(
    "Εντοπίστηκε μη έγκυρη επιλογή στo 'Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης' !");
inline const QString kDateMessage =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στο πεδίο 'Ρυθμίσεις Ημερομηνίας και Ώρας' στο "
                   "'Ημερομηνία και Ώρα' !");

// The first rule that fails: its number (1..19, in the order they run) and its
// message as shown.
struct Failure {
    int rule;
    QString message;

    bool operator==(const Failure&) const = default;
};

[[nodiscard]] std::optional<Failure> validate(const Contents& contents);

} // namespace settings
