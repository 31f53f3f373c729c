#include "settings/name_composer.h"

#include "link/name_code.h"

namespace {
namespace link = veltrano::link;
}

namespace settings {

const std::vector<NameEntry>& nameEntries()
{
    static const std::vector<NameEntry> entries = [] {
        std::vector<NameEntry> list;
        const QStringList& letters = link::nameLetters();
        for (int i = 0; i < letters.size(); ++i)
            list.push_back({letters[i], link::HexByte(link::kFirstLetterCode + i)});
        for (const char c : QByteArrayLiteral("0123456789-/"))
            list.push_back({QString(QLatin1Char(c)), link::HexByte(static_cast<std::uint8_t>(c))});
        const QStringList& words = link::nameWords();
        for (int c = 1; c <= words.size(); ++c)
            list.push_back({words[c - 1], link::HexByte(link::kWordMark)
                                              + link::HexByte(static_cast<std::uint8_t>(c))});
        return list;
    }();
    return entries;
}

AddResult NameComposer::add(int position)
{
    const std::vector<NameEntry>& entries = nameEntries();
    if (position < 0 || static_cast<std::size_t>(position) >= entries.size())
        return AddResult::NothingSelected;
    AddResult result = AddResult::TooManyItems;
    if (items_ < kNameItemLimit) {
        const NameEntry& entry = entries[static_cast<std::size_t>(position)];
        const bool word = entry.text.size() > 1;
        // A space before a word that follows a letter or character is not counted;
        // one after a word is.
        const bool separated = spacePending_ || (word && !name_.isEmpty());
        const int counted = characters_ + (spacePending_ ? 1 : 0);
        // A word must leave room for one more character; a single character need not.
        const qsizetype needed = counted + (word ? entry.text.size() + 1 : 1);
        if (needed <= kNameCharacterLimit) {
            name_ += (separated ? QStringLiteral(" ") : QString()) + entry.text;
            code_ += entry.code;
            characters_ = static_cast<int>(name_.size());
            ++items_;
            spacePending_ = word;
            result = AddResult::Added;
        } else {
            result = AddResult::TooManyCharacters;
        }
    }
    counter_ = QString::number(characters_) + QStringLiteral("/40");
    return result;
}

void NameComposer::clear()
{
    *this = NameComposer();
}

} // namespace settings
