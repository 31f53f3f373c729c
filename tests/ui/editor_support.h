#pragma once
// Driving the settings editor and the name composer as the operator does: controls
// found by name, and modal windows answered step by step as they open.

#include "ui/window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace uitest {

template <typename T> T* child(const QWidget& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Clicks from the event loop, so that a modal window the click opens does not run
// inside the caller.
inline void clickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

inline void doubleClick(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Runs from the event loop, for the same reason.
inline void later(std::function<void()> work)
{
    QTimer::singleShot(0, std::move(work));
}

// Chooses the entry of a list by its text, as a click in the list does.
inline void choose(QComboBox* combo, const QString& text)
{
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
}

// Runs one step on each modal window that opens, in order: a step waits for a window
// whose object name or class name it names. Message boxes are recorded.
class ModalScript {
  public:
    using Act = std::function<void(QWidget&)>;

    ModalScript()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { step(); });
        poll_.start(2);
    }

    void on(const QString& window, Act act) { steps_.push_back({window, std::move(act)}); }
    // Answers the next message box with `button`.
    void answer(QMessageBox::StandardButton button)
    {
        on(QStringLiteral("QMessageBox"),
           [button](QWidget& w) { clickLater(static_cast<QMessageBox&>(w).button(button)); });
    }
    [[nodiscard]] bool done() const { return steps_.empty(); }

    std::vector<Box> boxes;
    std::vector<QString> titles; // of every window a step acted on

  private:
    struct Step {
        QString window;
        Act act;
    };

    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || steps_.empty() || modal == last_)
            return;
        const Step& next = steps_.front();
        if (modal->objectName() != next.window
            && QString::fromLatin1(modal->metaObject()->className()) != next.window)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                             captionsOf(*box)});
        titles.push_back(modal->windowTitle());
        // The same window is not acted on twice in a row until something else opened.
        last_ = modal;
        Act act = next.act;
        steps_.pop_front();
        act(*modal);
    }

    std::deque<Step> steps_;
    QPointer<QWidget> last_;
    QTimer poll_;
};

} // namespace uitest
