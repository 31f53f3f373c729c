#pragma once
// Message boxes as the windows show them: the face's icons and texts whose line
// breaks are CR LF.

#include "face/face.h"

#include <QMessageBox>
#include <QString>

namespace ui {

[[nodiscard]] QMessageBox::Icon boxIcon(face::Icon icon);
[[nodiscard]] QString boxText(const QString& text);

// Modal box with an OK button.
void showBox(QWidget* parent, const QString& title, const QString& text, face::Icon icon);
// Modal Yes/No question; true for Yes.
[[nodiscard]] bool askBox(QWidget* parent, const QString& title, const QString& text,
                          face::Icon icon);

} // namespace ui
