#include "ui/boxes.h"

namespace ui {

QMessageBox::Icon boxIcon(face::Icon icon)
{
    switch (icon) {
    case face::Icon::Critical:
        return QMessageBox::Critical;
    case face::Icon::Warning:
    case face::Icon::Exclamation:
        return QMessageBox::Warning;
    case face::Icon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

QString boxText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

void showBox(QWidget* parent, const QString& title, const QString& text, face::Icon icon)
{
    QMessageBox box(boxIcon(icon), title, boxText(text), QMessageBox::Ok, parent);
    box.exec();
}

bool askBox(QWidget* parent, const QString& title, const QString& text, face::Icon icon)
{
    QMessageBox box(boxIcon(icon), title, boxText(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace ui
