// CSV as the sites' spreadsheets open it: "," with a decimal point or ";" with a
// decimal comma, texts quoted when they need it, a text that looks like a formula
// kept as text, readings with the seven digits they are stored with.

#include "web/csv.h"

#include "web_test_support.h"

#include <gtest/gtest.h>
#include <vector>

namespace web {
namespace {

// One text, and the exact bytes each style should turn it into.
struct TextCase {
    QString value;
    QByteArray comma;
    QByteArray semicolon;
};

TEST(Csv, TextsAreQuotedWhenTheyNeedItAndFormulasKeptAsText)
{
    // A field is quoted when it holds that style's separator, a quote or a line break, and its
    // quotes are doubled. A leading =, +, -, @, tab or carriage return gets an apostrophe, inside
    // the quotes when the field also needs quoting, as "\rx" and "=1,2;3" show. The same signs
    // further in, or markup, change nothing.
    const std::vector<TextCase> cases = {
        {QStringLiteral("Ψυκτικός θάλαμος 2"), "Ψυκτικός θάλαμος 2", "Ψυκτικός θάλαμος 2"},
        {QString(), "", ""},
        {QStringLiteral("a,b"), "\"a,b\"", "a,b"},
        {QStringLiteral("a;b"), "a;b", "\"a;b\""},
        {QStringLiteral("Say \"hi\""), "\"Say \"\"hi\"\"\"", "\"Say \"\"hi\"\"\""},
        {QStringLiteral("first\nsecond"), "\"first\nsecond\"", "\"first\nsecond\""},
        {QStringLiteral("first\r\nsecond"), "\"first\r\nsecond\"", "\"first\r\nsecond\""},
        {QStringLiteral("=SUM(A1:A9)"), "'=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {QStringLiteral("+30"), "'+30", "'+30"},
        {QStringLiteral("-5"), "'-5", "'-5"},
        {QStringLiteral("@cmd"), "'@cmd", "'@cmd"},
        {QStringLiteral("\tx"), "'\tx", "'\tx"},
        {QStringLiteral("\rx"), "\"'\rx\"", "\"'\rx\""},
        {QStringLiteral("=1,2;3"), "\"'=1,2;3\"", "\"'=1,2;3\""},
        {QStringLiteral("a=b-c"), "a=b-c", "a=b-c"},
        {QStringLiteral("<img src=x onerror=alert(1)>"), "<img src=x onerror=alert(1)>",
         "<img src=x onerror=alert(1)>"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(csv::text(c.value, CsvStyle::Comma), c.comma) << c.value;
        EXPECT_EQ(csv::text(c.value, CsvStyle::Semicolon), c.semicolon) << c.value;
    }
}

// An optional reading and its bytes in each style; no value gives an empty field.
struct NumberCase {
    std::optional<double> value;
    QByteArray comma;
    QByteArray semicolon;
};

TEST(Csv, ReadingsWithSevenDigitsAndTheStylesDecimalSign)
{
    // Floats widened to double print with seven significant digits, so double(21.3f) writes 21.3
    // and 3.14159265f writes 3.141593. Whole values such as 100 and 1234567 get no decimal sign
    // and no exponent.
    const std::vector<NumberCase> cases = {
        {double(21.3f), "21.3", "21,3"},
        {double(-18.5f), "-18.5", "-18,5"},
        {double(0.1f), "0.1", "0,1"},
        {double(12345.67f), "12345.67", "12345,67"},
        {double(3.14159265f), "3.141593", "3,141593"},
        {1234567.0, "1234567", "1234567"},
        {100.0, "100", "100"},
        {0.0, "0", "0"},
        {std::nullopt, "", ""},
    };
    for (const NumberCase& c : cases) {
        // Both messages print the comma-style expectation, which is enough to identify the case.
        EXPECT_EQ(csv::number(c.value, CsvStyle::Comma), c.comma) << c.comma.toStdString();
        EXPECT_EQ(csv::number(c.value, CsvStyle::Semicolon), c.semicolon) << c.comma.toStdString();
    }
}

TEST(Csv, LinesJoinTheirFieldsAndEndWithCarriageReturnLineFeed)
{
    EXPECT_EQ(csv::separator(CsvStyle::Comma), ',');
    EXPECT_EQ(csv::separator(CsvStyle::Semicolon), ';');
    // The UTF-8 byte-order mark.
    EXPECT_EQ(QByteArray(csv::kByteOrderMark), QByteArray("\xEF\xBB\xBF"));

    // appendLine adds to what the buffer already holds; the head line stays.
    QByteArray out("head\r\n");
    // Semicolon style goes first, so its line comes first. The time field is passed as it stands,
    // the absent reading becomes an empty field, and "a;b,c" is quoted in both styles.
    for (CsvStyle style : {CsvStyle::Semicolon, CsvStyle::Comma})
        csv::appendLine(out,
                        {"2026-10-25T03:30:00+03:00", csv::number(21.5, style),
                         csv::number(std::nullopt, style),
                         csv::text(QStringLiteral("a;b,c"), style)},
                        style);
    // A line with no fields still ends with CRLF.
    csv::appendLine(out, {}, CsvStyle::Comma);
    EXPECT_EQ(out, QByteArray("head\r\n"
                              "2026-10-25T03:30:00+03:00;21,5;;\"a;b,c\"\r\n"
                              "2026-10-25T03:30:00+03:00,21.5,,\"a;b,c\"\r\n"
                              "\r\n"));
}

} // namespace
} // namespace web
