#pragma once
// The settings procedure behind the menu command "Αλλαγή ρυθμίσεων": the choice of a unit
// in use, its port, the identity check, the security code, the read of the whole
// block, the editor with the validation, the write with the clock and the storage
// check, and the database update. It holds the main window (disabled) and the serial
// link for its whole run and always closes the port and gives the window back.
// The headless service uses the same steps for a unit named by its serial number.

#include "face/face.h"
#include "link/clock.h"
#include "link/line_factory.h"
#include "link/settings_transfer.h"
#include "schedule/engine.h"
#include "settings/dialogs.h"
#include "settings/layout.h"
#include "store/database.h"
#include "store/systems.h"

#include <QString>
#include <functional>
#include <optional>

namespace settings {
namespace link = veltrano::link;

inline const QString kSettingsTitle = QStringLiteral("Αλλαγή ρυθμίσεων");
inline const QString kInvalidCodeTitle = QStringLiteral("Μη έγκυρος κωδικός !");

inline const QString kNoUnits =
    QStringLiteral("Δεν υπάρχουν διαθέσιμα συστήματα.\r\nΕκτελέστε πρώτα την λειτουργία "
                   "'Αναζήτηση συστημάτων'.");
inline const QString kPortProblem =
    QStringLiteral("Πρόβλημα επικοινωνίας με το σύστημα.\r\nΠαρακαλώ εκτελέστε την λειτουργία "
                   "'Αναζήτηση συστημάτων'.");
inline const QString kInvalidCode =
    QStringLiteral("Ο κωδικός πρέπει να αποτελείται από 4 έως 8 αριθμητικά ψηφία.\r\nΠαρακαλώ "
                   "ξαναπροσπαθήστε.");
inline const QString kWrongCode = QStringLiteral("Λάθος κωδικός !");
inline const QString kCommunicationProblem =
    QStringLiteral("Παρουσιάστηκε πρόβλημα επικοινωνίας του Η/Υ με το σύστημα !\r\nΠαρακαλώ "
                   "ελέγξτε τη σύνδεση ή/και επανεκκινήστε τα Windows.");
inline const QString kUnitProgramming =
    QStringLiteral("Το σύστημα βρίσκεται ήδη σε διαδικασία προγραμματισμού μέσω του "
                   "ενσωματωμένου μενού !\r\nΠαρακαλώ ξαναπροσπαθήστε όταν ολοκληρωθεί η "
                   "διαδικασία.");
inline const QString kNotSupported =
    QStringLiteral("Η τρέχουσα έκδοση λογισμικού του συστήματος δεν υποστηρίζει αλλαγή "
                   "ρυθμίσεων από τον Η/Υ !");
inline const QString kWriteFailed =
    QStringLiteral("Η διαδικασία αποθήκευσης των ρυθμίσεων στο σύστημα απέτυχε !\r\nΠαρακαλώ "
                   "ξαναπροσπαθήστε.\r\nΕάν το πρόβλημα παραμένει, ελέγξτε τη σύνδεση ή/και "
                   "επανεκκινήστε τη καταγραφική μονάδα.");
inline const QString kNotStored =
    QStringLiteral("Παρουσιάστηκε σφάλμα κατά τη διαδικασία αποθήκευσης των ρυθμίσεων στο "
                   "σύστημα !\r\nΠαρακαλώ ξαναπροσπαθήστε.");
// Contents the editor confirmed that pass every rule but still give no block (a list
// position or name code the form cannot produce): shown like a failed rule.
inline const QString kUnusableContents =
    QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στις ρυθμίσεις !");

// WaitFrm captions and the editor's caption before the unit's line.
inline const QString kReadCaption = QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα");
inline const QString kWriteCaption = QStringLiteral("Αποθήκευση ρυθμίσεων στο σύστημα");
inline const QString kEditorCaption = QStringLiteral("Ρυθμίσεις / ");

// "Σειριακός αριθμός:… Θύρα επικοινωνίας:COMn", the unit's line in SystemSelectFrm.
[[nodiscard]] QString selectionLine(const store::RegisteredUnit& unit);
// "Εντοπίστηκε σύστημα με διαφορετικό αριθμό σειράς …COMn." and the advice.
[[nodiscard]] QString otherSerialMessage(int comPort);
// 4 to 8 digits.
[[nodiscard]] bool validSecurityCode(const QString& code);
// "N %".
[[nodiscard]] QString progressLabel(int percent);
// The operating-system account the server runs as: who the history of changes says
// wrote a block to a unit.
[[nodiscard]] QString serverUser();

class Transfer;

struct ProcedureParts {
    store::Database& db;
    schedule::Engine& engine;
    face::Messages& messages;
    link::LineFactory& lines;
    const link::Clock& clock;
};

enum class Outcome {
    NotStarted, // on line, searching, or the program is ending
    NoSuchUnit, // the serial number is not that of a registered unit in use
    Cancelled,  // a dialog cancelled, the editor included, or an exit asked for
    Failed,     // a message told the operator why
    Read,       // the block was read
    Written,    // written, stored by the unit, and the database follows it
};

class Procedure {
  public:
    explicit Procedure(const ProcedureParts& parts) : parts_(parts) {}

    // The menu command: a unit's settings from the choice of the unit to the end.
    Outcome editUnitSettings(SettingsDialogs& dialogs);

    // The block of the registered unit in use `serial`, read with `code`, into `block`
    // as the unit delivered it. A wrong code ends it.
    Outcome readUnit(const QString& serial, const QString& code, Progress& progress, Image* block);
    // The editor filled from `image` as from a unit's block, checked, built with the
    // carried-over bytes of the unit's block, written with the computer's clock, and
    // the database updated. A rule that fails ends it before the port is opened.
    Outcome writeUnit(const QString& serial, const QString& code, const Image& image,
                      Progress& progress);

  private:
    // The steps with the window and the link held; a database error ends them with
    // its message.
    Outcome guarded(const std::function<Outcome()>& steps);
    Outcome run(SettingsDialogs& dialogs);
    // The read for a unit named by its serial number, and the write of `toWrite` when given.
    Outcome service(const QString& serial, const QString& code, Progress& progress, Image* read,
                    const Image* toWrite);
    // Writes `written` over `read`, recorded in the history of changes: the attempt
    // before anything is sent, its outcome once the unit has answered. A stored block
    // is followed by the registration tables.
    Outcome write(Transfer& transfer, const store::RegisteredUnit& unit, const QString& code,
                  const Image& read, const Image& written, std::optional<link::UnitClock> at);
    // The unit holds the new block: the tables follow it in one transaction, or stay
    // exactly as they were.
    Outcome updateRegistration(const store::RegisteredUnit& unit, const Image& written);

    ProcedureParts parts_;
};

} // namespace settings
