#pragma once
// Problems met while on line (a missing port, a database error) go to the operator
// once: a cycle that meets the same problem again every ten seconds must not pile
// up messages. A new connection starts with a clean slate.

#include "face/face.h"

#include <QSet>
#include <QString>

namespace face {

class ProblemLog {
  public:
    explicit ProblemLog(Messages& messages) : messages_(messages) {}

    // Shows the text through Messages::report unless it was shown since the last clear().
    void report(const QString& text);
    void clear() { shown_.clear(); }

  private:
    Messages& messages_;
    QSet<QString> shown_;
};

// Operator texts of the problems the engine reports.
[[nodiscard]] QString databaseProblem(const QString& detail);
[[nodiscard]] QString portProblem(int comPort, const QString& serial, const QString& detail);
[[nodiscard]] QString unitSilent(int comPort, const QString& serial);
[[nodiscard]] QString otherUnitAnswers(int comPort, const QString& serial, const QString& reported);

} // namespace face
