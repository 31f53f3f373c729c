#pragma once
// Test doubles of the engine's two outward interfaces: a Face that records what the
// operator would see and answers questions from a script, and Timers that record
// what is armed so that a test fires the ticks by hand. Plus a fresh encrypted
// database with the full schema.

#include "schedule/face.h"
#include "schedule/timers.h"
#include "store/database.h"
#include "store/schema.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingFace final : public schedule::Face {
  public:
    struct Question {
        QString title;
        QString text;
        schedule::Icon icon;
    };

    void setCaption(const QString& text) override { caption = text; }
    void setStatus(const QString& text) override { status = text; }
    void setGridRowCount(int dataRows) override
    {
        grid.resize(static_cast<std::size_t>(dataRows), QStringList(9, QString()));
    }
    void setGridCell(int dataRow, int column, const QString& text) override
    {
        grid.at(static_cast<std::size_t>(dataRow))[column] = text;
    }
    [[nodiscard]] int gridRowCount() const override { return static_cast<int>(grid.size()); }
    [[nodiscard]] QString gridCell(int dataRow, int column) const override
    {
        return grid.at(static_cast<std::size_t>(dataRow)).at(column);
    }
    void setConnectCaption(const QString& text) override { connectText = text; }
    void setConnectEnabled(bool on) override { connectOn = on; }
    void setConnectVisible(bool on) override { connectShown = on; }
    [[nodiscard]] QString connectCaption() const override { return connectText; }
    [[nodiscard]] bool connectEnabled() const override { return connectOn; }
    void setDetectCaption(const QString& text) override { detectText = text; }
    void setDetectVisible(bool on) override { detectShown = on; }
    [[nodiscard]] QString detectCaption() const override { return detectText; }
    void setChangeSettingsEnabled(bool on) override { changeSettingsOn = on; }
    void message(const QString& title, const QString& text, schedule::Icon icon) override
    {
        messages.push_back({title, text, icon});
    }
    [[nodiscard]] bool ask(const QString& title, const QString& text, schedule::Icon icon) override
    {
        questions.push_back({title, text, icon});
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void report(const QString& text) override { reports.push_back(text); }
    void quit(int exitCode) override
    {
        quitCode = exitCode;
        if (onQuit)
            onQuit();
    }

    // The off-line window as start-up leaves it.
    QString caption;
    QString status;
    std::vector<QStringList> grid;
    QString connectText = QStringLiteral("Σύνδεση");
    bool connectOn = true;
    bool connectShown = true;
    QString detectText = QStringLiteral("Αναζήτηση συστημάτων");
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
    void start(schedule::TimerId id, int intervalMs) override
    {
        state[id] = {true, intervalMs};
        starts.emplace_back(id, intervalMs);
    }
    void stop(schedule::TimerId id) override { state[id].active = false; }
    [[nodiscard]] bool isActive(schedule::TimerId id) const override
    {
        const auto it = state.find(id);
        return it != state.end() && it->second.active;
    }
    [[nodiscard]] int interval(schedule::TimerId id) const override
    {
        const auto it = state.find(id);
        return it == state.end() ? 0 : it->second.interval;
    }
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
    std::map<schedule::TimerId, State> state;
    std::vector<std::pair<schedule::TimerId, int>> starts;
};

// A fresh keyed database file with every table, in its own temporary folder.
struct TestDatabase {
    TestDatabase()
        : db(store::Database::open(dir.filePath(QString::fromLatin1(store::kDatabaseFile))))
    {
        store::createSchema(db);
    }

    QTemporaryDir dir;
    store::Database db;
};

} // namespace testsupport
