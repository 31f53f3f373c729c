#pragma once
// The fixed texts of the main window that the engine and every face share.

#include "face/face.h"

#include <QString>
#include <QStringList>

namespace face::text {

inline const QString kConnect = QStringLiteral("Σύνδεση");
inline const QString kDisconnect = QStringLiteral("Αποσύνδεση");
inline const QString kOnlineSuffix = QStringLiteral(" / Σε σύνδεση");
inline const QString kDisconnectQuestion =
    QStringLiteral("Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;");
inline const QString kDisconnecting = QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε");
inline const QString kExiting = QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε");
inline const QString kOffline = QStringLiteral("ΟΧΙ");
inline const QString kOnline = QStringLiteral("ΝΑΙ");
inline const QString kProgramming = QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ");
inline const QString kDetect = QStringLiteral("Αναζήτηση συστημάτων");
inline const QString kCancelDetect = QStringLiteral("Ακύρωση αναζήτησης");
inline const QString kSearchingSuffix = QStringLiteral(" / Αναζήτηση συστημάτων");
inline const QString kWait = QStringLiteral("Παρακαλώ περιμένετε");

// The grid's last column: "ΟΧΙ", "ΝΑΙ", "ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ".
[[nodiscard]] inline const QString& onlineWord(Online state)
{
    switch (state) {
    case Online::Yes:
        return kOnline;
    case Online::Programming:
        return kProgramming;
    case Online::No:
        break;
    }
    return kOffline;
}

[[nodiscard]] inline const QString& connectWord(ConnectCaption caption)
{
    return caption == ConnectCaption::Disconnect ? kDisconnect : kConnect;
}

[[nodiscard]] inline const QString& detectWord(DetectCaption caption)
{
    return caption == DetectCaption::CancelSearch ? kCancelDetect : kDetect;
}

// The nine columns of a row of the grid, as the operator reads them.
[[nodiscard]] inline QStringList gridCells(const UnitRow& row)
{
    return {row.serial,
            row.model,
            row.softver,
            row.hardver,
            QString::number(row.commPort),
            QString::number(row.baudRate),
            QString::number(row.location),
            row.name,
            onlineWord(row.online)};
}

} // namespace face::text
