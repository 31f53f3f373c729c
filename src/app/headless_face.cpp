#include "app/headless_face.h"

#include "schedule/engine.h"
#include <algorithm>
#include <cstdio>

namespace app {

namespace {

constexpr int kGridColumns = 9;
constexpr int kOnlineColumn = 8;

void printToStderr(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stderr);
    std::fflush(stderr);
}

} // namespace

HeadlessFace::HeadlessFace(Printer print)
    : print_(print ? std::move(print) : Printer(printToStderr)),
      connectCaption_(schedule::text::kConnect), detectCaption_(schedule::text::kDetect)
{
}

void HeadlessFace::setStatus(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    if (!text.isEmpty())
        print_(QStringLiteral("status: ") + text);
}

void HeadlessFace::setGridRowCount(int dataRows)
{
    grid_.resize(static_cast<std::size_t>(std::max(dataRows, 0)));
    for (QStringList& row : grid_)
        row.resize(kGridColumns);
}

void HeadlessFace::setGridCell(int dataRow, int column, const QString& text)
{
    if (dataRow < 0 || dataRow >= gridRowCount() || column < 0 || column >= kGridColumns)
        return;
    QStringList& row = grid_[static_cast<std::size_t>(dataRow)];
    // Without a window the operator follows a unit going on or off line here; the
    // first word of a listing is not a change.
    if (column == kOnlineColumn && !row[column].isEmpty() && row[column] != text)
        print_(QStringLiteral("%1 (COM%2): %3").arg(row[0], row[4], text));
    row[column] = text;
}

QString HeadlessFace::gridCell(int dataRow, int column) const
{
    if (dataRow < 0 || dataRow >= gridRowCount() || column < 0 || column >= kGridColumns)
        return {};
    return grid_[static_cast<std::size_t>(dataRow)][column];
}

void HeadlessFace::print(const QString& title, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    print_(title + QStringLiteral(": ") + shown);
}

void HeadlessFace::message(const QString& title, const QString& text, schedule::Icon)
{
    print(title, text);
}

bool HeadlessFace::ask(const QString& title, const QString& text, schedule::Icon)
{
    print(title, text);
    return true;
}

void HeadlessFace::report(const QString& text)
{
    print(schedule::kAppTitle, text);
}

void HeadlessFace::quit(int exitCode)
{
    exitStatus_ = exitCode;
    if (quitHandler_)
        quitHandler_(exitCode);
}

} // namespace app
