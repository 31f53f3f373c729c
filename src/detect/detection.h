#pragma once
// The search button: a search with its registration from start to wind-up, or,
// while one runs, the request to stop it. The engine keeps the state (and with it
// the captions and buttons of the window); this drives the search, writes what it
// found and tells the operator the outcome.

#include "detect/search.h"
#include "face/face.h"
#include "face/unit_board.h"
#include "link/line_factory.h"
#include "schedule/engine.h"
#include "store/database.h"

#include <QString>
#include <vector>

namespace detect {
namespace link = veltrano::link;

inline const QString kSearchDone = QStringLiteral("Η ΔΙΑΔΙΚΑΣΙΑ ΕΝΤΟΠΙΣΜΟΥ ΟΛΟΚΛΗΡΩΘΗΚΕ");
inline const QString kNoneFound = QStringLiteral("ΔΕΝ ΕΝΤΟΠΙΣΤΗΚΑΝ ΣΥΝΔΕΔΕΜΕΝΑ ΣΥΣΤΗΜΑΤΑ");

enum class Outcome {
    NotStarted,         // on line, or the program is ending
    StopRequested,      // a click while searching: the running search stops
    Cancelled,          // stopped by the operator or an exit: nothing written
    Registered,         // units found and registered
    NoneFound,          // nothing answered: every unit marked not in use
    RegistrationFailed, // a database error: some units may be registered, told to the operator
};

// The operator's message after a registration that met a database error: the error,
// the units registered and those not.
[[nodiscard]] QString registrationFailed(const QString& detail, const QStringList& registered,
                                         const QStringList& notRegistered);

struct DetectionParts {
    store::Database& db;
    schedule::Engine& engine;
    face::Messages& messages;
    face::StatusLine& status;
    face::UnitBoard& board;
    link::LineFactory& lines;
};

class Detection {
  public:
    explicit Detection(const DetectionParts& parts) : parts_(parts) {}

    // A search and its registration. Returns when the search has wound up (the
    // program may have ended then, when an exit was asked for meanwhile).
    Outcome search();
    // The search button: search(), or, while a search runs, the request to stop it.
    Outcome toggleSearch();

  private:
    Outcome registerFound(const std::vector<DetectedUnit>& units);
    void showRegistered(const std::vector<DetectedUnit>& units);

    DetectionParts parts_;
};

} // namespace detect
