#include "link/name_code.h"

namespace veltrano::link {

namespace {

bool inside(Bytes bytes, int at)
{
    return at >= 0 && static_cast<std::size_t>(at) < bytes.size();
}

std::uint8_t byteAt(Bytes bytes, int at)
{
    return bytes[static_cast<std::size_t>(at)];
}

bool wordFollows(Bytes bytes, int at)
{
    return inside(bytes, at + 1) && byteAt(bytes, at + 1) == kWordMark;
}

// A byte of the units' single-byte code page (Greek): ASCII below 128, the Greek
// block where the code page has it, Latin-1 elsewhere.
QChar codePageChar(std::uint8_t b)
{
    constexpr char16_t kGreekShift = 0x2D0; // 0xC1 -> U+0391 "Α" ... 0xFE -> U+03CE "ώ"
    const bool greek = b >= 0xB8 && b != 0xBB && b != 0xBD && b != 0xD2 && b != 0xFF;
    return greek ? QChar(static_cast<char16_t>(b + kGreekShift)) : QChar(b);
}

// 0..15, or -1 for anything but an ASCII hexadecimal digit.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

const QStringList& nameLetters()
{
    static const QStringList letters = [] {
        QStringList list;
        for (const QChar c : QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ"))
            list.append(QString(c));
        return list;
    }();
    return letters;
}

const QStringList& nameWords()
{
    static const QStringList words = {
        QStringLiteral("ΘΑΛΑΜΟΣ"),   QStringLiteral("ΨΑΡΙΚΑ"),    QStringLiteral("ΚΡΕΑΤΑ"),
        QStringLiteral("ΨΥΓΕΙΟ"),    QStringLiteral("ΚΑΤΑΨΥΞΗ"),  QStringLiteral("ΣΥΝΤΗΡΗΣΗ"),
        QStringLiteral("ΒΑΘΙΑ"),     QStringLiteral("ΞΗΡΗ"),      QStringLiteral("ΓΛΥΚΑ"),
        QStringLiteral("ΠΑΓΩΤΑ"),    QStringLiteral("ΠΟΥΛΕΡΙΚΑ"), QStringLiteral("ΤΥΡΟΚΟΜΙΚΑ"),
        QStringLiteral("ΣΥΝΘΕΤΙΚΑ"), QStringLiteral("ΦΥΣΙΚΑ"),    QStringLiteral("ΦΡΟΥΤΑ"),
        QStringLiteral("ΛΑΧΑΝΙΚΑ"),  QStringLiteral("ΥΠΟΓΕΙΟ"),   QStringLiteral("ΙΣΟΓΕΙΟ"),
        QStringLiteral("ΟΡΟΦΟΣ"),    QStringLiteral("ΔΩΜΑΤΙΟ"),   QStringLiteral("ΑΣΦΑΛΕΙΑΣ"),
        QStringLiteral("ΖΥΜΗ"),      QStringLiteral("ΓΑΛΑ"),      QStringLiteral("ΚΑΚΑΟ"),
        QStringLiteral("ΞΙΝΟΓΑΛΟ"),  QStringLiteral("ΝΕΡΟ"),      QStringLiteral("ΥΓΡΟ"),
        QStringLiteral("ΚΑΤΑΣΤΗΜΑ"), QStringLiteral("ΑΠΟΘΗΚΗ"),   QStringLiteral("ΠΟΡΤΑ"),
        QStringLiteral("ΘΥΡΑ"),      QStringLiteral("ΕΙΣΟΔΟΣ"),   QStringLiteral("ΠΑΝΩ"),
        QStringLiteral("ΚΑΤΩ"),      QStringLiteral("ΔΕΞΙΑ"),     QStringLiteral("ΑΡΙΣΤΕΡΑ"),
    };
    return words;
}

QString DecodePointName(Bytes bytes, int start)
{
    QString name;
    bool spacePending = false;
    for (int at = start; inside(bytes, at) && byteAt(bytes, at) != 0; ++at) {
        const std::uint8_t b = byteAt(bytes, at);
        // A word mark with nothing after it, or with the terminator after it, ends
        // the name: the terminator is never stepped over.
        if (b == kWordMark && (!inside(bytes, at + 1) || byteAt(bytes, at + 1) == 0))
            break;
        if (spacePending) {
            name += u' ';
            spacePending = false;
        }
        if (b >= kFirstLetterCode && b < kFirstLetterCode + kLetterCount) {
            name += nameLetters().at(b - kFirstLetterCode);
            spacePending = wordFollows(bytes, at);
        } else if (b == kWordMark) {
            ++at;
            const int word = byteAt(bytes, at);
            if (word >= 1 && word <= kWordCount)
                name += nameWords().at(word - 1);
            spacePending = true;
        } else {
            name += codePageChar(b);
            spacePending = wordFollows(bytes, at);
        }
    }
    return name;
}

QString HexByte(std::uint8_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString HexName(Bytes bytes, int start)
{
    QString text;
    for (int at = start; inside(bytes, at) && byteAt(bytes, at) != 0; ++at)
        text += HexByte(byteAt(bytes, at));
    return text + QStringLiteral("00");
}

std::optional<std::vector<std::uint8_t>> nameBytes(const QString& codeText)
{
    if (codeText.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (qsizetype at = 0; at < codeText.size(); at += 2) {
        const int high = hexDigit(codeText[at]);
        const int low = hexDigit(codeText[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        if (bytes.back() == 0)
            return bytes;
    }
    bytes.push_back(0);
    return bytes;
}

} // namespace veltrano::link
