#pragma once
// Real widgets on the offscreen platform: the application object as the program makes
// it, a close by the operator, and an answerer for the message boxes the window opens
// that keeps what each showed, its buttons' captions too.

#include "face/face.h"
#include "support/qstring_print.h"
#include "ui/standard_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <deque>
#include <map>
#include <vector>

namespace uitest {

// The grid as the operator sees it.
inline int gridRowCount(const QWidget& window)
{
    return window.findChild<QTableWidget*>(QStringLiteral("SysinfoGrid"))->rowCount();
}

inline QString gridCell(const QWidget& window, int row, int column)
{
    const QTableWidgetItem* item =
        window.findChild<QTableWidget*>(QStringLiteral("SysinfoGrid"))->item(row, column);
    return item ? item->text() : QString();
}

inline void ensureApplication()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone. With the
    // standard buttons' captions as the program installs them.
    ui::installGreekStandardButtons(*new QApplication(argc, argv));
}

// As the first base of a fixture: the application exists before any widget member.
struct WithApplication {
    WithApplication() { ensureApplication(); }
};

// The operator closes the window from its title bar: a spontaneous close event.
// Returns whether the window let itself be closed.
inline bool closeByOperator(QWidget& window)
{
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    // sendEvent() would clear the flag; notify() delivers the event as it is.
    QApplication::instance()->notify(&window, &event);
    return event.isAccepted();
}

// A button's caption as the operator reads it: without the mark of its shortcut.
inline QString captionOf(const QAbstractButton& button)
{
    QString caption = button.text();
    caption.remove(u'&');
    return caption;
}

using Captions = std::map<QMessageBox::StandardButton, QString>;

inline Captions captionsOf(const QMessageBox& box)
{
    Captions captions;
    for (QAbstractButton* button : box.buttons())
        captions[box.standardButton(button)] = captionOf(*button);
    return captions;
}

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Captions captions;
};

// Answers every modal message box as it opens: with the next scripted button, or
// Yes (Ok when there is no Yes). Keeps what each box showed.
class BoxAnswerer {
  public:
    BoxAnswerer()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(2);
    }

    std::deque<QMessageBox::StandardButton> script;
    std::vector<Box> seen;

  private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        captionsOf(*box)});
        QMessageBox::StandardButton which =
            box->standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        if (!script.empty()) {
            which = script.front();
            script.pop_front();
        }
        box->button(which)->click();
    }

    QTimer poll_;
};

} // namespace uitest
