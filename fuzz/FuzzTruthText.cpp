/*
 * Checks how Settings reads a truth value from text, using the fuzzer's input in several ways: as
 * a text of its own, as bits that pick letter case, and as the raw bytes of a double. Each check
 * goes through truthOf(), which turns a refusal into an empty optional, so refusals can be
 * compared like values.
 */
#include "base/Failure.h"
#include "base/Settings.h"
#include "Fuzz.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

/// The truth value of a text, or nothing when it is refused; a refusal must be Failure 13 and nothing else.
std::optional<bool> truthOf(const QString& text)
{
    try {
        return Settings::textToTruth(text);
    } catch (const Failure& failure) {
        Fuzz::require(failure.number() == ErrorNumber::TypeMismatch, "a refused text fails with number 13",
            text, failure.description());
        return std::nullopt;
    }
}

QString shownTruth(std::optional<bool> truth)
{
    return truth ? Settings::truthToText(*truth) : QStringLiteral("(refused)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = Fuzz::text(data, size);
    const std::optional<bool> truth = truthOf(text);

    const QString padded = QStringLiteral(" \t") + text + QStringLiteral("\n ");
    // Two refusals compare equal, so padding must neither rescue a refused text nor spoil an
    // accepted one.
    Fuzz::require(
        truthOf(padded) == truth, "surrounding white space does not matter", text, shownTruth(truth));

    for (const bool value : { false, true })
        Fuzz::require(truthOf(Settings::truthToText(value)) == value, "what truthToText writes reads back",
            Settings::truthToText(value));

    // "True" or "False" in the letter case the input's bits choose.
    if (size > 0) {
        const bool value = data[0] & 1;
        QString word = value ? QStringLiteral("true") : QStringLiteral("false");
        for (qsizetype i = 0; i < word.size(); ++i) {
            // Byte 0 picks the word and byte i + 1 the case of letter i: 01 01 00 00 00 gives
            // "True". Letters beyond the input stay small.
            if (static_cast<std::size_t>(i + 1) < size && (data[i + 1] & 1))
                word[i] = word[i].toUpper();
        }
        Fuzz::require(truthOf(word) == value, "True and False in any letter case", word);
    }

    // A number is true unless it is zero.
    const qlonglong whole = text.toLongLong();
    // Only texts that print back identically count, which leaves out "007" and also non-numbers,
    // for which toLongLong() returns 0.
    if (QString::number(whole) == text)
        Fuzz::require(truthOf(text) == (whole != 0), "a whole number is true unless it is zero", text);
    if (size == sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        if (std::isfinite(number)) {
            // 17 significant digits identify any double, so a tiny nonzero number is not written
            // as zero.
            const QString written = QString::number(number, 'g', 17);
            Fuzz::require(truthOf(written) == (number != 0.0), "a number is true unless it is zero", written);
        }
    }
    return 0;
}
