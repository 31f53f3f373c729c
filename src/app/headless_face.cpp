#include "app/headless_face.h"

#include "face/texts.h"

#include <cstdio>

namespace app {

namespace {

void printToStderr(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stderr);
    std::fflush(stderr);
}

} // namespace

HeadlessFace::HeadlessFace(Printer print)
    : print_(print ? std::move(print) : Printer(printToStderr))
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

void HeadlessFace::showUnit(int row, const face::UnitRow& unit)
{
    if (row < 0 || row >= static_cast<int>(units_.size()))
        return;
    face::UnitRow& shown = units_[static_cast<std::size_t>(row)];
    // Without a window the operator follows a unit going on or off line here.
    if (shown.online != unit.online) {
        print_(QStringLiteral("%1 (COM%2): %3")
                   .arg(unit.serial)
                   .arg(unit.commPort)
                   .arg(face::text::onlineWord(unit.online)));
    }
    shown = unit;
}

void HeadlessFace::print(const QString& title, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    print_(title + QStringLiteral(": ") + shown);
}

void HeadlessFace::message(const QString& title, const QString& text, face::Icon)
{
    print(title, text);
}

bool HeadlessFace::ask(const QString& title, const QString& text, face::Icon)
{
    print(title, text);
    return true;
}

void HeadlessFace::report(const QString& text)
{
    print(face::kAppTitle, text);
}

void HeadlessFace::quit(int exitCode)
{
    exitStatus_ = exitCode;
    if (quitHandler_)
        quitHandler_(exitCode);
}

} // namespace app
