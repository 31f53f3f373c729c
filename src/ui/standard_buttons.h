#pragma once
// The captions of Qt's standard buttons (the Yes and No of a question, OK, Cancel ...)
// in the window's language. Qt ships no Greek translation of its own texts, so
// without this a Greek question offered "Yes" and "No".

class QCoreApplication;

namespace ui {

// Installs the Greek captions on `application` for as long as it lives, whatever the
// system's language: every text of the window is Greek.
void installGreekStandardButtons(QCoreApplication& application);

} // namespace ui
