#include "base/Failure.h"
#include "filelist/SampleFiles.h"
#include "Fuzz.h"

#include <QCoreApplication>

namespace {

constexpr qsizetype MaxCharacters = 32767;
constexpr int DivisionByZero = 11;

bool codesWithin(const QString& text, ushort lowest, ushort highest)
{
    for (const QChar c : text) {
        if (c.unicode() < lowest || c.unicode() > highest)
            return false;
    }
    return true;
}

/// Runs one direction; true with `result` set when it returned, false when it threw the expected Failure.
/// Any other exception (or a Failure with an unexpected number) ends the run.
template <typename Call>
bool runs(Call call, qsizetype codes, const QString& key, QString& result, const QString& input)
{
    int expectedNumber = 0;
    if (codes > MaxCharacters)
        expectedNumber = ErrorNumber::Overflow;
    else if (codes > 0 && key.toUtf8().isEmpty())
        expectedNumber = DivisionByZero;
    try {
        result = call();
    } catch (const Failure& failure) {
        Fuzz::require(failure.number() == expectedNumber && expectedNumber != 0,
            "fails only past 32767 codes (6) or with an empty key (11)", input,
            QString::number(failure.number()));
        return false;
    }
    Fuzz::require(expectedNumber == 0, "an overlong text or an empty key fails", input, result);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Scrambling yields to the event loop once per character.
    static int argc = 1;
    static char name[] = "FuzzScramble";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::pair<QString, QString> parts = Fuzz::twoTexts(data, size);
    const QString& text = parts.first;
    const QString& key = parts.second;
    const QByteArray codes = text.toUtf8();
    const bool keyHasZero = key.contains(QChar(u'\0'));

    QString scrambled;
    if (runs([&] { return SampleFiles::Scramble(text, key); }, codes.size(), key, scrambled, text)) {
        Fuzz::require(scrambled.size() == codes.size(), "one character per UTF-8 byte", text, scrambled);
        Fuzz::require(codesWithin(scrambled, keyHasZero ? 0 : 1, 255), "scrambled codes stay within 1..255",
            text, scrambled);
        QString back;
        Fuzz::require(runs([&] { return SampleFiles::Unscramble(scrambled, key); }, scrambled.size(), key,
                          back, scrambled),
            "what was scrambled can be unscrambled", text, scrambled);
        // Code 0 has no place in 1..255: it comes back as 255, which is no UTF-8 on its own.
        QByteArray restored = codes;
        restored.replace('\0', '\xFF');
        Fuzz::require(
            back == QString::fromUtf8(restored), "unscrambling restores the UTF-8 text", text, back);
        if (!text.contains(QChar(u'\0')) && QString::fromUtf8(codes) == text)
            Fuzz::require(back == text, "round trip of any text without U+0000", text, back);
    }

    // Any stored value, however damaged, unscrambles without harm.
    QString plain;
    if (runs([&] { return SampleFiles::Unscramble(text, key); }, text.size(), key, plain, text)) {
        if (codesWithin(text, 1, 255) && !plain.contains(QChar::ReplacementCharacter)) {
            QString again;
            runs([&] { return SampleFiles::Scramble(plain, key); }, plain.toUtf8().size(), key, again, plain);
            Fuzz::require(again == text, "scrambling an unscrambled 1..255 text gives it back", text, again);
        }
    }
    return 0;
}
