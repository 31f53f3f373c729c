#pragma once
// The settings procedure's dialogs answered from a script, recording what they were
// shown: the unit lines, each code prompt, each editor showing, and the progress
// window as "show CAPTION", the labels, and "close".

#include "settings/dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

class ScriptedDialogs final : public settings::SettingsDialogs {
  public:
    using Edit = std::function<std::optional<settings::Contents>(const settings::Contents&)>;

    // The editor confirms what it was shown after `change`.
    static Edit confirm(std::function<void(settings::Contents&)> change = {})
    {
        return [change = std::move(change)](const settings::Contents& shown) {
            settings::Contents c = shown;
            if (change)
                change(c);
            return std::optional<settings::Contents>(c);
        };
    }

    std::optional<int> selectSystem(const QStringList& lines) override
    {
        shownLines = lines;
        ++selections;
        if (onDialog)
            onDialog();
        return choice;
    }
    std::optional<QString> securityCode() override
    {
        ++codePrompts;
        if (onDialog)
            onDialog();
        if (codes.empty())
            return std::nullopt;
        const std::optional<QString> code = codes.front();
        codes.pop_front();
        return code;
    }
    std::optional<settings::Contents> edit(const QString& caption,
                                           const settings::Contents& contents) override
    {
        captions << caption;
        shownContents.push_back(contents);
        if (onDialog)
            onDialog();
        if (edits.empty())
            return std::nullopt;
        const Edit e = edits.front();
        edits.pop_front();
        return e(contents);
    }
    void showProgress(const QString& caption) override
    {
        progress << QStringLiteral("show ") + caption;
    }
    void setProgress(const QString& label) override { progress << label; }
    void closeProgress() override { progress << QStringLiteral("close"); }

    // The script: the position chosen (nothing: cancel), the codes typed in turn (then
    // cancel), the editor's answers in turn (then cancel).
    std::optional<int> choice = 0;
    std::deque<std::optional<QString>> codes;
    std::deque<Edit> edits;
    std::function<void()> onDialog; // runs whenever a dialog opens

    QStringList shownLines;
    int selections = 0;
    int codePrompts = 0;
    QStringList captions;
    std::vector<settings::Contents> shownContents;
    QStringList progress;
};

} // namespace testsupport
