/*
 * Renders a unit report as an A4 PDF in memory. documentHtml assembles HTML from one sensorHtml
 * section per sensor plus the report's limitations; drawPdf lays it out in a QTextDocument on the
 * body area left between a header and a footer. Each page then gets the header lines from
 * headerLines, a rule, its page number, and the matching slice of the document clipped into the
 * body. reportPdf allows one drawing at a time and runs drawPdf on a thread of its own, waiting
 * for it.
 */
#include "web/report_pdf.h"

#include "web/lookup.h"
#include "web/report_views.h"
#include "web/texts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QThread>
#include <memory>
#include <mutex>

namespace web {

namespace {

// The same resolution is given to the writer and to paintRectPixels, so the page area and the
// painter's coordinates are in the same pixels.
constexpr int kDpi = 300;
constexpr double kFontPoints = 8.5;

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// An absent value shows a dash; otherwise two decimals and the unit, trimmed so an empty unit
// leaves no trailing space, escaped for HTML.
QString value(std::optional<double> v, const QString& unit)
{
    if (!v)
        return QStringLiteral("–");
    return esc(QStringLiteral("%1 %2").arg(QString::number(*v, 'f', 2), unit).trimmed());
}

// Shown in the site's zone, to the minute.
QString timeText(const SiteZone& site, const QDateTime& at)
{
    return at.toTimeZone(site.zone()).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString msText(const SiteZone& site, std::int64_t ms)
{
    return timeText(site, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
}

QString row(const QStringList& cells, bool head = false)
{
    // Rows of one line each: the pages are cut between lines, so a row never straddles two.
    const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += QStringLiteral("<%1 style=\"white-space: nowrap\">%2</%1>").arg(tag, c);
    return out + QStringLiteral("</tr>");
}

// The head row comes again at the top of every page the table goes on to.
QString table(const QStringList& head, const QStringList& rows)
{
    return QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">")
           + QStringLiteral("<thead>") + row(head, true) + QStringLiteral("</thead>")
           + rows.join(QString()) + QStringLiteral("</table>");
}

QString sensorHtml(const SensorReport& r, const SiteZone& site)
{
    const QString unit = text::sensorUnit(r.sensor.type);
    QString html = QStringLiteral("<h2>%1 <small>(%2)</small></h2>")
                       .arg(esc(sensorLabel(r.sensor)), esc(text::sensorType(r.sensor.type)));
    QStringList facts;
    // The interval is marked when it was guessed from the records' spacing rather than a settings
    // write.
    facts << QStringLiteral("Διάστημα καταγραφής: %1 s%2")
                 .arg(r.intervalSeconds)
                 .arg(r.intervalFromRecords ? QStringLiteral(" (από τις καταγραφές)") : QString());
    facts << QStringLiteral("Καταγραφές: %1, λείπουν: %2, κενά: %3")
                 .arg(r.records)
                 .arg(r.missingRecords)
                 .arg(r.figures.gaps.size());
    // A contact reports its open time in place of its time outside the limits.
    facts << (r.contact ? QStringLiteral("Χρόνος ανοιχτή: %1")
                        : QStringLiteral("Χρόνος εκτός ορίων: %1"))
                 .arg(report_text::duration(r.figures.secondsOutside));
    if (!r.contact)
        facts << QStringLiteral("Μέση κινητική θερμοκρασία περιόδου: %1")
                     .arg(value(r.figures.mktCelsius, unit));
    html += QStringLiteral("<p>%1</p>").arg(facts.join(QStringLiteral("<br>")));

    // Contacts get no limits table and no kinetic temperature.
    if (!r.contact) {
        QStringList rows;
        for (const LimitsInForce& l : r.limits)
            rows << row({msText(site, l.fromMs), esc(report_text::limitText(l.high)),
                         esc(report_text::limitText(l.low))});
        html +=
            QStringLiteral("<h3>Όρια σε ισχύ</h3>")
            + table({QStringLiteral("Από"), QStringLiteral("Ανώτατο"), QStringLiteral("Κατώτατο")},
                    rows);
    }

    QStringList days;
    // Each day's minimum and maximum show the value and, in brackets, the local time of its first
    // record.
    for (const DayFigures& d : r.figures.days)
        days << row({d.day.toString(QStringLiteral("dd/MM/yyyy")),
                     esc(report_text::dayHours(d.hours)),
                     d.minimum ? QStringLiteral("%1 (%2)").arg(
                         value(d.minimum->value, unit),
                         d.minimum->at.toTimeZone(site.zone()).toString(QStringLiteral("HH:mm")))
                               : QStringLiteral("–"),
                     d.maximum ? QStringLiteral("%1 (%2)").arg(
                         value(d.maximum->value, unit),
                         d.maximum->at.toTimeZone(site.zone()).toString(QStringLiteral("HH:mm")))
                               : QStringLiteral("–"),
                     value(d.mean, unit), QString::number(d.records),
                     QString::number(d.missingRecords), report_text::duration(d.secondsOutside),
                     r.contact ? QStringLiteral("–") : value(d.mktCelsius, unit)});
    html += QStringLiteral("<h3>Ανά ημέρα</h3>")
            + table({QStringLiteral("Ημέρα"), QStringLiteral("Ώρες"), QStringLiteral("Ελάχιστη"),
                     QStringLiteral("Μέγιστη"), QStringLiteral("Μέση"),
                     QStringLiteral("Καταγραφές"), QStringLiteral("Λείπουν"),
                     r.contact ? QStringLiteral("Ανοιχτή") : QStringLiteral("Εκτός ορίων"),
                     QStringLiteral("ΜΚΘ")},
                    days);

    QStringList excursions;
    for (const Excursion& e : r.figures.excursions)
        excursions << row({timeText(site, e.start), timeText(site, e.end),
                           report_text::duration(e.seconds), value(e.extreme, unit),
                           esc(report_text::side(e.side))});
    html += QStringLiteral("<h3>%1</h3>")
                .arg(r.contact ? QStringLiteral("Ανοίγματα") : QStringLiteral("Εκτροπές"));
    // An empty list gives a short sentence instead of a table with only its head.
    html +=
        excursions.isEmpty()
            ? QStringLiteral("<p>Καμία.</p>")
            : table({QStringLiteral("Αρχή"), QStringLiteral("Τέλος"), QStringLiteral("Διάρκεια"),
                     QStringLiteral("Ακραία τιμή"), QStringLiteral("Πλευρά")},
                    excursions);

    QStringList gaps;
    for (const Gap& g : r.figures.gaps)
        gaps << row({timeText(site, g.start), timeText(site, g.end),
                     report_text::duration(static_cast<double>(g.start.msecsTo(g.end)) / 1000.0)});
    html += QStringLiteral("<h3>Κενά στις καταγραφές</h3>");
    html +=
        gaps.isEmpty()
            ? QStringLiteral("<p>Κανένα.</p>")
            : table({QStringLiteral("Αρχή"), QStringLiteral("Τέλος"), QStringLiteral("Διάρκεια")},
                    gaps);
    return html;
}

QString documentHtml(const UnitReport& report, const SiteZone& site)
{
    QString html = QStringLiteral("<html><body>");
    // Up to six significant digits of the activation energy in kJ/mol.
    html += QStringLiteral("<p>Ενέργεια ενεργοποίησης για τη μέση κινητική θερμοκρασία (ΜΚΘ): "
                           "%1 kJ/mol</p>")
                .arg(QString::number(report.activationEnergyKJ, 'g', 6));
    for (const SensorReport& r : report.sensors)
        html += sensorHtml(r, site);
    html += QStringLiteral("<h2>Τι δεν γνωρίζει η αναφορά</h2><ul>");
    for (const QString& s : report.limitations)
        html += QStringLiteral("<li>%1</li>").arg(esc(s));
    return html + QStringLiteral("</ul></body></html>");
}

// Three lines repeated on every page: site and unit with serial, the sensors, and the period with
// its time zone and the printing time.
QStringList headerLines(const UnitReport& report, const SiteZone& site, const QString& siteName)
{
    QStringList sensors;
    for (const SensorReport& r : report.sensors)
        sensors << sensorLabel(r.sensor);
    return {
        QStringLiteral("Αναφορά καταγραφών · %1 · %2 (%3)")
            .arg(siteName, unitLabel(report.unit), report.unit.serial),
        QStringLiteral("Αισθητήρες: %1").arg(sensors.join(QStringLiteral(", "))),
        QStringLiteral("Περίοδος: %1 – %2 (%3) · Εκτύπωση: %4")
            .arg(msText(site, report.period.fromMs), msText(site, report.period.toMs),
                 site.ianaName(), msText(site, report.generatedMs)),
    };
}

// The PDF goes into a byte array through a QBuffer; painter.end() finishes the document before the
// bytes are returned.
QByteArray drawPdf(const UnitReport& report, const SiteZone& site, const QString& siteName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(14, 12, 14, 12), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Αναφορά %1").arg(unitLabel(report.unit)));
    writer.setCreator(QStringLiteral("veltrano-web"));

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(kFontPoints);
    QTextDocument doc;
    // Laying the text out against the writer makes its font metrics the same device pixels the
    // painter draws in.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(documentHtml(report, site));

    QPainter painter(&writer);
    painter.setFont(font);
    const QRectF area = writer.pageLayout().paintRectPixels(kDpi);
    const double line = painter.fontMetrics().lineSpacing();
    const QStringList header = headerLines(report, site, siteName);
    // The header takes one line more than its text, room for the rule under it; the footer takes
    // two lines.
    const double headerHeight = line * (header.size() + 1);
    const double footerHeight = line * 2;
    const QSizeF body(area.width(), area.height() - headerHeight - footerHeight);
    // Giving the document the body's size paginates it into body-high pages, which pageCount then
    // counts.
    doc.setPageSize(body);
    const int pages = doc.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int i = 0; i < header.size(); ++i)
            painter.drawText(QRectF(0, line * i, area.width(), line),
                             Qt::AlignLeft | Qt::AlignVCenter, header[i]);
        painter.drawLine(QPointF(0, line * header.size() + line / 3),
                         QPointF(area.width(), line * header.size() + line / 3));
        painter.drawText(QRectF(0, area.height() - line, area.width(), line),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Σελίδα %1 από %2").arg(page + 1).arg(pages));
        painter.save();
        painter.setClipRect(QRectF(QPointF(0, headerHeight), body));
        // Moves the document so that its slice from page × body height lands right under the
        // header; with body height H, page index 1 draws document y H to 2H at headerHeight, and
        // the clip hides the slices around it.
        painter.translate(0, headerHeight - page * body.height());
        doc.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();
    }
    painter.end();
    return bytes;
}

} // namespace

QByteArray reportPdf(const UnitReport& report, const SiteZone& site, const QString& siteName)
{
    // Fonts and the text layout are shared by the process: one document at a time,
    // on a thread of Qt's own, which the text layout's timers need.
    static std::mutex oneAtATime;
    // The lock is held until the drawing thread has finished, so documents never overlap.
    const std::lock_guard<std::mutex> lock(oneAtATime);
    QByteArray bytes;
    const std::unique_ptr<QThread> drawing(
        QThread::create([&] { bytes = drawPdf(report, site, siteName); }));
    drawing->start();
    drawing->wait();
    return bytes;
}

} // namespace web
