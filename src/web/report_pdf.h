#pragma once
// An inspection report as a PDF on A4, made by the program itself with Qt's own PDF
// writer: nothing to install beside the program, and the same document whatever
// browser asks for it. Each page has the report's header (site, unit, sensors,
// period, time of printing) and its number. Needs a QGuiApplication (fonts); any
// platform, the offscreen one included.

#include "web/report.h"

#include <QByteArray>
#include <QString>

namespace web {

[[nodiscard]] QByteArray reportPdf(const UnitReport& report, const SiteZone& site,
                                   const QString& siteName);

} // namespace web
