#pragma once
// The editor's toggle buttons: a push-style check box that shows its ticked state by
// caption and colour and mirrors it, inverted, in its tag (property "tag": "0"
// ticked, "1" not ticked). Every change of the ticked state, by the operator or by
// code, flips the tag and the look.

#include <QPushButton>
#include <QString>

namespace ui {

inline const char* const kTagProperty = "tag";

struct ToggleLook {
    QString ticked;
    QString unticked;
    bool designTicked;
};

// "Ναι" / "Όχι", ticked at design time.
[[nodiscard]] const ToggleLook& yesNoLook();
// "Ενεργό" / "Ανενεργό", not ticked at design time.
[[nodiscard]] const ToggleLook& activeLook();

[[nodiscard]] QPushButton* makeToggle(const ToggleLook& look, const QString& objectName,
                                      QWidget* parent);

} // namespace ui
