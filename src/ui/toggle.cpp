#include "ui/toggle.h"

#include "settings/editor_texts.h"

#include <QFontMetrics>
#include <QVariant>
#include <algorithm>

namespace ui {

namespace {

// Light green (128, 255, 128) when ticked, red when not.
const QString kTickedStyle = QStringLiteral("QPushButton { background-color: rgb(128, 255, 128); "
                                            "border: 1px solid gray; padding: 2px; }");
const QString kUntickedStyle = QStringLiteral("QPushButton { background-color: rgb(255, 0, 0); "
                                              "border: 1px solid gray; padding: 2px; }");

void showLook(QPushButton* toggle, const ToggleLook& look)
{
    const bool ticked = toggle->property(kTagProperty).toString() == QLatin1String("0");
    toggle->setText(ticked ? look.ticked : look.unticked);
    toggle->setStyleSheet(ticked ? kTickedStyle : kUntickedStyle);
}

} // namespace

const ToggleLook& yesNoLook()
{
    static const ToggleLook look{settings::kYesText, settings::kNoText, true};
    return look;
}

const ToggleLook& activeLook()
{
    static const ToggleLook look{settings::kActiveText, settings::kInactiveText, false};
    return look;
}

QPushButton* makeToggle(const ToggleLook& look, const QString& objectName, QWidget* parent)
{
    auto* toggle = new QPushButton(parent);
    toggle->setObjectName(objectName);
    toggle->setCheckable(true);
    toggle->setAutoDefault(false);
    const QFontMetrics metrics = toggle->fontMetrics();
    toggle->setMinimumWidth(
        std::max(metrics.horizontalAdvance(look.ticked), metrics.horizontalAdvance(look.unticked))
        + 2 * metrics.averageCharWidth());
    toggle->setChecked(look.designTicked);
    toggle->setProperty(kTagProperty,
                        look.designTicked ? QStringLiteral("0") : QStringLiteral("1"));
    showLook(toggle, look);
    QObject::connect(toggle, &QPushButton::toggled, toggle, [toggle, look] {
        const bool wasZero = toggle->property(kTagProperty).toString() == QLatin1String("0");
        toggle->setProperty(kTagProperty, wasZero ? QStringLiteral("1") : QStringLiteral("0"));
        showLook(toggle, look);
    });
    return toggle;
}

} // namespace ui
