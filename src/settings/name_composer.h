#pragma once
// The rules of the point-name composer, apart from its window: a name is built from
// letters, digits, "-", "/" and vocabulary words, at most 12 items and 40 shown
// characters; the composer keeps the shown name and its code text side by side.

#include <QString>
#include <vector>

namespace settings {

inline constexpr int kNameItemLimit = 12;
inline constexpr int kNameCharacterLimit = 40;

inline const QString kComposerTitle = QStringLiteral("Προσοχή");
inline const QString kTooManyItems =
    QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό λέξεων. (μέχρι 12 λέξεις)");
inline const QString kTooManyCharacters =
    QStringLiteral("Έχετε συμπληρώσει τον μέγιστο αριθμό χαρακτήρων. (μέχρι 40 χαρακτήρες)");

// One entry of the composer's list and the code text it adds.
struct NameEntry {
    QString text;
    QString code;
};
// The 72 entries in list order: "Α" to "Ω", "0" to "9", "-", "/", then the 36
// words in code order (word c at position c + 35).
[[nodiscard]] const std::vector<NameEntry>& nameEntries();

enum class AddResult {
    NothingSelected,   // no entry at that position: nothing changes
    Added,             //
    TooManyItems,      // show kTooManyItems; nothing changes
    TooManyCharacters, // show kTooManyCharacters; nothing changes
};

class NameComposer {
  public:
    // Adds the entry at `position` of nameEntries().
    AddResult add(int position);
    // Empties the name, its code text and the counter.
    void clear();

    [[nodiscard]] const QString& name() const { return name_; }
    // The codes added so far, without the terminator.
    [[nodiscard]] const QString& code() const { return code_; }
    // What OK hands back: the code text with its terminator "00".
    [[nodiscard]] QString finishedCode() const { return code_ + QStringLiteral("00"); }
    [[nodiscard]] int items() const { return items_; }
    [[nodiscard]] int characters() const { return characters_; }
    // "C/40" once anything was tried, empty at the start and after clear().
    [[nodiscard]] const QString& counter() const { return counter_; }

  private:
    QString name_;
    QString code_;
    QString counter_;
    int items_ = 0;
    int characters_ = 0;
    bool spacePending_ = false; // the last item was a word
};

} // namespace settings
