/*
 * Drives the name composer dialog through its widgets by object name. An entry is chosen in Combo1
 * and added with Command1; Label2 shows the name so far, Label3 its length against a limit of 40,
 * and name() returns the text with its code. The cases cover the 72-entry list, the spacing
 * between words, letters, digits and signs, and the refusals at twelve items and at forty
 * characters with their warning boxes. They also cover clearing with Command4 and the OK and
 * Cancel outcomes of composeName run as a modal dialog.
 */
#include "ui/name_input_frm.h"

#include "settings/name_composer.h"
#include "ui/editor_support.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using uitest::child;

class Composer : public ::testing::Test {
  protected:
    // Widgets cannot be built before a QApplication exists, so every test gets one first.
    void SetUp() override { uitest::ensureApplication(); }

    // Picks the entry and presses "Προσθήκη Λέξης στο Όνομα".
    static void add(ui::NameInputFrm& frm, const QString& entry)
    {
        uitest::choose(child<QComboBox>(frm, QStringLiteral("Combo1")), entry);
        child<QPushButton>(frm, QStringLiteral("Command1"))->click();
    }
    // Reads the text of the label with the given object name; an empty QString means the label
    // shows nothing.
    static QString shown(const ui::NameInputFrm& frm, const char* label)
    {
        return child<QLabel>(frm, QString::fromLatin1(label))->text();
    }
};

TEST_F(Composer, OpensEmptyWithTheWholeListAndNothingChosen)
{
    ui::NameInputFrm frm;
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Όνομα Σημείου"));
    auto* list = child<QComboBox>(frm, QStringLiteral("Combo1"));
    // The list holds 24 letters (0 to 23), ten digits (24 to 33), the two signs at 34 and 35, and
    // 36 words from 36 to 71, which makes 72.
    ASSERT_EQ(list->count(), 72);
    EXPECT_FALSE(list->isEditable());
    // Index -1 means no entry is chosen, which the next test relies on.
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Α"));
    EXPECT_EQ(list->itemText(23), QStringLiteral("Ω"));
    EXPECT_EQ(list->itemText(24), QStringLiteral("0"));
    EXPECT_EQ(list->itemText(34), QStringLiteral("-"));
    EXPECT_EQ(list->itemText(35), QStringLiteral("/"));
    EXPECT_EQ(list->itemText(36), QStringLiteral("ΘΑΛΑΜΟΣ"));
    EXPECT_EQ(list->itemText(71), QStringLiteral("ΑΡΙΣΤΕΡΑ"));
    // Label1 and the clearing button stay hidden until the first entry is added.
    EXPECT_TRUE(child<QLabel>(frm, QStringLiteral("Label1"))->isHidden());
    EXPECT_TRUE(child<QPushButton>(frm, QStringLiteral("Command4"))->isHidden());
    EXPECT_EQ(shown(frm, "Label2"), QString());
    EXPECT_EQ(shown(frm, "Label3"), QString());
    EXPECT_EQ(child<QPushButton>(frm, QStringLiteral("Command1"))->text(),
              QStringLiteral("Προσθήκη Λέξης στο Όνομα"));
    EXPECT_EQ(child<QPushButton>(frm, QStringLiteral("Command2"))->text(), QStringLiteral("OK"));
    EXPECT_EQ(child<QPushButton>(frm, QStringLiteral("Command3"))->text(), QStringLiteral("Άκυρο"));
    EXPECT_EQ(child<QPushButton>(frm, QStringLiteral("Command4"))->text(),
              QStringLiteral("Καθαρισμός Όνόματος"));
}

TEST_F(Composer, AddingWithNothingChosenDoesNothing)
{
    uitest::BoxAnswerer answerer;
    ui::NameInputFrm frm;
    child<QPushButton>(frm, QStringLiteral("Command1"))->click();
    // With no entry chosen, the click shows no box and changes nothing.
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_TRUE(child<QLabel>(frm, QStringLiteral("Label1"))->isHidden());
    EXPECT_EQ(shown(frm, "Label3"), QString());
    // An empty name still hands back the bare terminator "00".
    EXPECT_EQ(frm.name(), (settings::Name{QString(), QStringLiteral("00")}));
}

// One composition: the entries added in order, and the name, code and counter they must produce.
struct Composition {
    QStringList entries;
    QString name;
    QString code; // with the terminator, as OK hands it back
    QString counter;
};

TEST_F(Composer, ShowsTheNameItsCountAndHandsBackItsCode)
{
    // The counter is the name's length. "ΘΑΛΑΜΟΣ Α1" is 7 + 1 + 1 + 1 = 10, while "Ω-/9" is 4
    // because a letter, the signs and a digit join without spaces, and a word is set apart by one.
    const std::vector<Composition> cases = {
        {{QStringLiteral("ΘΑΛΑΜΟΣ"), QStringLiteral("Α"), QStringLiteral("1")},
         QStringLiteral("ΘΑΛΑΜΟΣ Α1"),
         QStringLiteral("FF01803100"),
         QStringLiteral("10/40")},
        {{QStringLiteral("Α"), QStringLiteral("ΨΑΡΙΚΑ")},
         QStringLiteral("Α ΨΑΡΙΚΑ"),
         QStringLiteral("80FF0200"),
         QStringLiteral("8/40")},
        {{QStringLiteral("ΨΑΡΙΚΑ"), QStringLiteral("ΚΡΕΑΤΑ")},
         QStringLiteral("ΨΑΡΙΚΑ ΚΡΕΑΤΑ"),
         QStringLiteral("FF02FF0300"),
         QStringLiteral("13/40")},
        {{QStringLiteral("Ω"), QStringLiteral("-"), QStringLiteral("/"), QStringLiteral("9")},
         QStringLiteral("Ω-/9"),
         QStringLiteral("972D2F3900"),
         QStringLiteral("4/40")},
    };
    for (const Composition& c : cases) {
        // SCOPED_TRACE tags any failure with the name, so the failing case is known.
        SCOPED_TRACE(c.name.toStdString());
        // A fresh dialog for each case keeps the items of one case out of the next.
        ui::NameInputFrm frm;
        for (const QString& entry : c.entries)
            add(frm, entry);
        EXPECT_EQ(shown(frm, "Label2"), c.name);
        EXPECT_EQ(shown(frm, "Label3"), c.counter);
        EXPECT_FALSE(child<QLabel>(frm, QStringLiteral("Label1"))->isHidden());
        EXPECT_FALSE(child<QPushButton>(frm, QStringLiteral("Command4"))->isHidden());
        EXPECT_EQ(frm.name(), (settings::Name{c.name, c.code}));
    }
}

// Twelve one-digit items give a 12-character name, far under 40, yet the thirteenth is refused by
// count alone. The box has one Ok button, and the name, counter and code stay as the twelve left
// them.
TEST_F(Composer, TheThirteenthItemIsRefusedWhateverItsLength)
{
    uitest::BoxAnswerer answerer;
    ui::NameInputFrm frm;
    for (int n = 0; n < 12; ++n)
        add(frm, QString::number(n % 10));
    ASSERT_TRUE(answerer.seen.empty());
    add(frm, QStringLiteral("Α"));
    ASSERT_EQ(answerer.seen.size(), 1U);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("Προσοχή"));
    EXPECT_EQ(answerer.seen[0].text, settings::kTooManyItems);
    EXPECT_EQ(answerer.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(shown(frm, "Label2"), QStringLiteral("012345678901"));
    EXPECT_EQ(shown(frm, "Label3"), QStringLiteral("12/40"));
    EXPECT_EQ(frm.name().code, QStringLiteral("30313233343536373839303100"));
}

TEST_F(Composer, AWordPastFortyCharactersIsRefusedAndLeavesTheNameAsItWas)
{
    uitest::BoxAnswerer answerer;
    ui::NameInputFrm frm;
    // 10 + 1 + 10 + 1 + 9 = 31 characters; a pending space makes 32, and "ΣΥΝΤΗΡΗΣΗ"
    // with room for one more needs 42.
    for (const char* word : {"ΤΥΡΟΚΟΜΙΚΑ", "ΤΥΡΟΚΟΜΙΚΑ", "ΑΣΦΑΛΕΙΑΣ"})
        add(frm, QString::fromUtf8(word));
    // Captured before the refused word, so the test can show that the name is left untouched.
    const settings::Name before = frm.name();
    ASSERT_EQ(shown(frm, "Label3"), QStringLiteral("31/40"));
    add(frm, QStringLiteral("ΣΥΝΤΗΡΗΣΗ"));
    ASSERT_EQ(answerer.seen.size(), 1U);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("Προσοχή"));
    EXPECT_EQ(answerer.seen[0].text, settings::kTooManyCharacters);
    EXPECT_EQ(frm.name(), before);
    EXPECT_EQ(shown(frm, "Label2"), before.text);
    EXPECT_EQ(shown(frm, "Label3"), QStringLiteral("31/40"));
    // A letter still fits.
    add(frm, QStringLiteral("Β"));
    // 31 characters plus a space and "Β" make 33, under 40, so no second box appears.
    EXPECT_EQ(shown(frm, "Label2"), before.text + QStringLiteral(" Β"));
    EXPECT_EQ(answerer.seen.size(), 1U);
}

// After Command4 the name is empty again, so the next entry starts without the space that would
// follow an earlier word.
TEST_F(Composer, ClearingStartsTheNextNameWithoutASpace)
{
    ui::NameInputFrm frm;
    add(frm, QStringLiteral("ΠΟΡΤΑ"));
    child<QPushButton>(frm, QStringLiteral("Command4"))->click();
    EXPECT_EQ(shown(frm, "Label2"), QString());
    EXPECT_EQ(shown(frm, "Label3"), QString());
    EXPECT_TRUE(child<QLabel>(frm, QStringLiteral("Label1"))->isHidden());
    EXPECT_TRUE(child<QPushButton>(frm, QStringLiteral("Command4"))->isHidden());
    EXPECT_EQ(frm.name(), (settings::Name{QString(), QStringLiteral("00")}));
    add(frm, QStringLiteral("Α"));
    // Only "Α" with its code and the terminator remain; nothing of "ΠΟΡΤΑ" survives the clearing.
    EXPECT_EQ(frm.name(), (settings::Name{QStringLiteral("Α"), QStringLiteral("8000")}));
}

TEST_F(Composer, OkHandsBackTheNameAndCancelNothing)
{
    // The same script runs twice, once pressing OK and once Cancel.
    for (const bool ok : {true, false}) {
        uitest::ModalScript script;
        // The step runs when the dialog with this object name opens modally: it adds one word,
        // then clicks OK or Cancel.
        script.on(QStringLiteral("NameInputFrm"), [ok](QWidget& w) {
            uitest::choose(child<QComboBox>(w, QStringLiteral("Combo1")),
                           QStringLiteral("ΑΠΟΘΗΚΗ"));
            child<QPushButton>(w, QStringLiteral("Command1"))->click();
            uitest::clickLater(child<QPushButton>(w, ok ? QStringLiteral("Command2")
                                                        : QStringLiteral("Command3")));
        });
        const std::optional<settings::Name> name =
            ui::composeName(nullptr, QStringLiteral("Εισαγωγή ονόματος συστήματος"));
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.titles.size(), 1U);
        EXPECT_EQ(script.titles[0], QStringLiteral("Εισαγωγή ονόματος συστήματος"));
        // OK yields the composed name with its code; Cancel yields no value at all.
        if (ok)
            EXPECT_EQ(name, (settings::Name{QStringLiteral("ΑΠΟΘΗΚΗ"), QStringLiteral("FF1D00")}));
        else
            EXPECT_EQ(name, std::nullopt);
    }
}

} // namespace
