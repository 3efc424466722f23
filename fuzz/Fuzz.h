#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QByteArray>
#include <QString>
#include <utility>

// What every fuzz target shares: turning the fuzzer's bytes into texts, and failing a property loudly.
namespace Fuzz {

/**
 * @brief The fuzzer's bytes as a text.
 *
 * After a leading FF FE the bytes are little-endian UTF-16 code units taken as they are, so unpaired
 * surrogates reach the code under test; otherwise they are UTF-8 (invalid sequences become U+FFFD).
 * Hand-written seeds are therefore plain text files.
 */
inline QString text(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString result;
        result.reserve(static_cast<qsizetype>((size - 2) / 2));
        for (std::size_t i = 2; i + 1 < size; i += 2)
            result.append(QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8))));
        return result;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// The text of the bytes cut at its first U+0000: the part before it and the part after it.
inline std::pair<QString, QString> twoTexts(const std::uint8_t* data, std::size_t size)
{
    const QString whole = text(data, size);
    const qsizetype cut = whole.indexOf(QChar(u'\0'));
    if (cut < 0)
        return { whole, QString() };
    return { whole.left(cut), whole.mid(cut + 1) };
}

/// A printable form of a text for a failure message: every code unit outside printable ASCII as \uXXXX.
inline QByteArray shown(const QString& text)
{
    QByteArray result;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            result.append(static_cast<char>(c.unicode()));
        else
            result.append(
                QByteArrayLiteral("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0'));
    }
    return result;
}

/// Ends the run with the property's name when it does not hold; libFuzzer keeps the input as a crash.
inline void require(
    bool holds, const char* property, const QString& input = QString(), const QString& result = QString())
{
    if (holds)
        return;
    std::fprintf(stderr, "Property violated: %s\n  input:  \"%s\"\n  result: \"%s\"\n", property,
        shown(input).constData(), shown(result).constData());
    std::abort();
}

} // namespace Fuzz
