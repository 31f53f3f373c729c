#pragma once
// Test doubles of the engine's two outward interfaces: a face that records what the
// operator would see and answers questions from a script, and timers that record
// what is armed so that a test fires the ticks by hand.

#include "face/face.h"
#include "face/texts.h"
#include "schedule/timers.h"
#include "support/test_database.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingFace final : public face::Face {
  public:
    struct Question {
        QString title;
        QString text;
        face::Icon icon;
    };

    void message(const QString& title, const QString& text, face::Icon icon) override
    {
        messages.push_back({title, text, icon});
        printed(title, text);
    }
    [[nodiscard]] bool ask(const QString& title, const QString& text, face::Icon icon) override
    {
        questions.push_back({title, text, icon});
        printed(title, text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void report(const QString& text) override
    {
        reports.push_back(text);
        printed(face::kAppTitle, text);
    }
    void setStatus(const QString& text) override { status = text; }
    void showUnits(const std::vector<face::UnitRow>& rows) override
    {
        units = rows;
        grid.clear();
        for (const face::UnitRow& row : rows)
            grid.push_back(face::text::gridCells(row));
    }
    void showUnit(int row, const face::UnitRow& unit) override
    {
        units.at(static_cast<std::size_t>(row)) = unit;
        grid.at(static_cast<std::size_t>(row)) = face::text::gridCells(unit);
    }
    void showControls(const face::Controls& shown) override
    {
        controls = shown;
        caption = shown.caption;
        connectText = face::text::connectWord(shown.connect);
        connectOn = shown.connectEnabled;
        connectShown = shown.connectVisible;
        detectText = face::text::detectWord(shown.detect);
        detectShown = shown.detectVisible;
        changeSettingsOn = shown.changeSettingsEnabled;
    }
    void quit(int exitCode) override
    {
        quitCode = exitCode;
        if (onQuit)
            onQuit();
    }

    [[nodiscard]] int gridRowCount() const { return static_cast<int>(grid.size()); }
    [[nodiscard]] QString gridCell(int row, int column) const
    {
        return grid.at(static_cast<std::size_t>(row)).at(column);
    }

    void printed(const QString& title, const QString& text) const
    {
        if (print)
            print(title + QStringLiteral(": ")
                  + QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    // Boxes, questions and reports in the order they came, as "TITLE: TEXT".
    std::function<void(const QString& line)> print;

    // The off-line window as start-up leaves it.
    face::Controls controls;
    QString caption;
    QString status;
    std::vector<face::UnitRow> units;
    std::vector<QStringList> grid;
    QString connectText = face::text::kConnect;
    bool connectOn = true;
    bool connectShown = true;
    QString detectText = face::text::kDetect;
    bool detectShown = true;
    bool changeSettingsOn = true;

    std::vector<Question> messages;
    std::vector<Question> questions;
    std::deque<bool> answers; // Yes when empty
    QStringList reports;
    std::optional<int> quitCode;
    std::function<void()> onQuit;
};

class RecordingTimers final : public schedule::Timers {
  public:
    using schedule::Timers::interval;
    using schedule::Timers::isActive;
    using schedule::Timers::start;
    using schedule::Timers::stop;

    void start(schedule::TimerId id, int schedule, int intervalMs) override
    {
        state[{id, schedule}] = {true, intervalMs};
        if (schedule == 0)
            starts.emplace_back(id, intervalMs);
    }
    void stop(schedule::TimerId id, int schedule) override { state[{id, schedule}].active = false; }
    [[nodiscard]] bool isActive(schedule::TimerId id, int schedule) const override
    {
        const auto it = state.find({id, schedule});
        return it != state.end() && it->second.active;
    }
    [[nodiscard]] int interval(schedule::TimerId id, int schedule) const override
    {
        const auto it = state.find({id, schedule});
        return it == state.end() ? 0 : it->second.interval;
    }
    // How often a timer of schedule 0 was armed.
    [[nodiscard]] int startsOf(schedule::TimerId id) const
    {
        int n = 0;
        for (const auto& s : starts)
            n += s.first == id ? 1 : 0;
        return n;
    }

    struct State {
        bool active = false;
        int interval = 0;
    };
    std::map<std::pair<schedule::TimerId, int>, State> state;
    // The arming of schedule 0's timers, in order.
    std::vector<std::pair<schedule::TimerId, int>> starts;
};

} // namespace testsupport
