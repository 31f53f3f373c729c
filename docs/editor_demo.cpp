// Shows the settings editor filled from a unit's settings block, or the name
// composer with a name in it, for the screenshots of docs/settings_screenshot.sh.
// Built only on request (target veltrano-editor-demo); not part of the server.
//
//   veltrano-editor-demo sensors|schedule|name

#include "settings/population.h"
#include "support/settings_images.h"
#include "ui/name_input_frm.h"
#include "ui/system_settings_frm.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

// With the argument "name", opens the point-name composer, selects four entries one after another
// in its Combo1 list and presses Command1 after each, so the window opens with a composed name
// already in it. With "sensors" or "schedule", fills the settings form through settings::populate
// from a test image for the twenty-input layout, puts that layout's model in the title, and opens
// the SSTab1 tab on the sensors or the phone page. Any other argument, or none, prints the usage
// line and exits with status 2.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString what = app.arguments().value(1);
    if (what == QLatin1String("name")) {
        ui::NameInputFrm composer;
        composer.setWindowTitle(ui::text::kPointNameCaption + QStringLiteral("3"));
        auto* list = composer.findChild<QComboBox*>(QStringLiteral("Combo1"));
        auto* add = composer.findChild<QPushButton*>(QStringLiteral("Command1"));
        for (const char* entry : {"ΚΑΤΑΨΥΞΗ", "ΚΡΕΑΤΑ", "Β", "2"}) {
            list->setCurrentIndex(list->findText(QString::fromUtf8(entry)));
            add->click();
        }
        composer.show();
        return app.exec();
    }
    if (what != QLatin1String("sensors") && what != QLatin1String("schedule")) {
        std::fprintf(stderr, "usage: veltrano-editor-demo sensors|schedule|name\n");
        return 2;
    }
    const settings::Layout layout = settings::Layout::TwentyInputs;
    ui::SystemSettingsFrm form;
    form.setWindowTitle(QStringLiteral("Ρυθμίσεις / Σειριακός αριθμός:1000123   Moντέλο:")
                        + QString::fromLatin1(testsupport::modelOf(layout))
                        + QStringLiteral("   Αριθμός συστήματος:17   Θύρα επικοινωνίας:COM1"));
    form.fill(settings::populate(testsupport::realLookingImage(layout),
                                 QString::fromLatin1(testsupport::modelOf(layout))));
    form.findChild<QTabWidget*>(QStringLiteral("SSTab1"))
        ->setCurrentIndex(what == QLatin1String("schedule") ? ui::kPhoneTab : ui::kSensorsTab);
    form.show();
    return app.exec();
}
