// Every standard button a message box can show reads in Greek, as the rest of the
// window.

#include "ui/window_support.h"

#include <QMessageBox>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace {

class StandardButtons : public ::testing::Test, private uitest::WithApplication {};

bool hasLatinLetter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

TEST_F(StandardButtons, EveryCaptionIsGreek)
{
    const QMessageBox::StandardButton all[] = {
        QMessageBox::Ok,     QMessageBox::Save,    QMessageBox::SaveAll,
        QMessageBox::Open,   QMessageBox::Yes,     QMessageBox::YesToAll,
        QMessageBox::No,     QMessageBox::NoToAll, QMessageBox::Abort,
        QMessageBox::Retry,  QMessageBox::Ignore,  QMessageBox::Close,
        QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Help,
        QMessageBox::Apply,  QMessageBox::Reset,   QMessageBox::RestoreDefaults};
    QMessageBox box;
    for (const QMessageBox::StandardButton button : all)
        box.addButton(button);

    const uitest::Captions captions = uitest::captionsOf(box);
    ASSERT_EQ(captions.size(), std::size(all));
    for (const auto& [button, caption] : captions) {
        SCOPED_TRACE(caption.toStdString());
        EXPECT_FALSE(caption.isEmpty());
        EXPECT_FALSE(hasLatinLetter(caption));
    }
    // The ones the window shows, as its own buttons read.
    EXPECT_EQ(captions.at(QMessageBox::Ok), QStringLiteral("ΟΚ"));
    EXPECT_EQ(captions.at(QMessageBox::Yes), QStringLiteral("Ναι"));
    EXPECT_EQ(captions.at(QMessageBox::No), QStringLiteral("Όχι"));
    EXPECT_EQ(captions.at(QMessageBox::Cancel), QStringLiteral("Άκυρο"));
}

} // namespace
