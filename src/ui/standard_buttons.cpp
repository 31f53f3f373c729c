#include "ui/standard_buttons.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstring>

namespace ui {

namespace {

struct Caption {
    const char* context;
    const char* english;
    const char* greek; // UTF-8
};

// Qt's source texts exactly as its platform themes ask for them: the generic theme
// (also the offscreen one) and the GNOME theme, which the GTK theme inherits and
// which has texts of its own for five of the buttons. "ΟΚ" in Greek capitals, as on
// the window's own buttons.
constexpr Caption kCaptions[] = {
    {"QPlatformTheme", "OK", "ΟΚ"},
    {"QPlatformTheme", "Save", "Αποθήκευση"},
    {"QPlatformTheme", "Save All", "Αποθήκευση όλων"},
    {"QPlatformTheme", "Open", "Άνοιγμα"},
    {"QPlatformTheme", "&Yes", "&Ναι"},
    {"QPlatformTheme", "Yes to &All", "Ναι σε ό&λα"},
    {"QPlatformTheme", "&No", "Ό&χι"},
    {"QPlatformTheme", "N&o to All", "Όχι σε &όλα"},
    {"QPlatformTheme", "Abort", "Διακοπή"},
    {"QPlatformTheme", "Retry", "Επανάληψη"},
    {"QPlatformTheme", "Ignore", "Παράβλεψη"},
    {"QPlatformTheme", "Close", "Κλείσιμο"},
    {"QPlatformTheme", "Cancel", "Άκυρο"},
    {"QPlatformTheme", "Discard", "Απόρριψη"},
    {"QPlatformTheme", "Help", "Βοήθεια"},
    {"QPlatformTheme", "Apply", "Εφαρμογή"},
    {"QPlatformTheme", "Reset", "Επαναφορά"},
    {"QPlatformTheme", "Restore Defaults", "Επαναφορά προεπιλογών"},
    {"QGnomeTheme", "&OK", "&ΟΚ"},
    {"QGnomeTheme", "&Save", "&Αποθήκευση"},
    {"QGnomeTheme", "&Cancel", "Ά&κυρο"},
    {"QGnomeTheme", "&Close", "&Κλείσιμο"},
    {"QGnomeTheme", "Close without Saving", "Κλείσιμο χωρίς αποθήκευση"},
};

// A translator from the table above: nothing to load, so nothing can be missing.
class GreekStandardButtons final : public QTranslator {
  public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (!context || !sourceText)
            return {};
        for (const Caption& caption : kCaptions) {
            if (std::strcmp(context, caption.context) == 0
                && std::strcmp(sourceText, caption.english) == 0)
                return QString::fromUtf8(caption.greek);
        }
        return {};
    }

    bool isEmpty() const override { return false; }
};

} // namespace

void installGreekStandardButtons(QCoreApplication& application)
{
    QCoreApplication::installTranslator(new GreekStandardButtons(&application));
}

} // namespace ui
