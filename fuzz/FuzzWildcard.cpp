/*
 * Checks AddFolder::MatchesPattern against a plain table-based matcher. The input's first part is
 * the pattern and its second the name, and both matchers must agree on them. Further checks use
 * only the name, with patterns that must match it whatever it holds. The reference works on whole
 * code points, so a surrogate pair is one character.
 */
#include "filelist/AddFolder.h"
#include "Fuzz.h"

#include <vector>

namespace {

bool sameLetter(char32_t a, char32_t b)
{
    return a == b || QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
}

/// A plain table of which pattern suffixes match which name suffixes: "*" any run, "?" one character,
/// "." a dot or the end of the name, anything else the same letter in any case.
bool referenceMatch(const QList<uint>& name, const QList<uint>& pattern)
{
    const std::size_t n = static_cast<std::size_t>(name.size());
    // next[j]: pattern from p + 1 on matches the name from j on; current[j]: the same from p on.
    std::vector<char> next(n + 1, 0);
    std::vector<char> current(n + 1, 0);
    // Past the pattern's end only the end of the name matches, position n.
    next[n] = 1;
    for (qsizetype p = pattern.size() - 1; p >= 0; --p) {
        const char32_t w = pattern[p];
        // j runs down because "*" reads current[j + 1], which this row must have set already.
        for (std::size_t j = n + 1; j-- > 0;) {
            const bool more = j < n;
            bool match = false;
            // At the name's end "*" and "." can still match without using a character. For "*.*"
            // and "readme" the first "*" takes the whole name, and the "." and the second "*"
            // match its end.
            if (w == U'*')
                match = next[j] || (more && current[j + 1]);
            else if (w == U'?')
                match = more && next[j + 1];
            else if (w == U'.')
                match = (more && sameLetter(w, name[j]) && next[j + 1]) || (!more && next[j]);
            else
                match = more && sameLetter(w, name[j]) && next[j + 1];
            current[j] = match;
        }
        std::swap(next, current);
    }
    return next[0] != 0;
}

QString swappedAsciiCase(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [pattern, name] = Fuzz::twoTexts(data, size);
    const QString both = pattern + QStringLiteral(" | ") + name;
    const bool matches = AddFolder::MatchesPattern(name, pattern);

    Fuzz::require(matches == referenceMatch(name.toUcs4(), pattern.toUcs4()),
        "agrees with the reference matcher", both,
        matches ? QStringLiteral("match") : QStringLiteral("no match"));
    Fuzz::require(AddFolder::MatchesPattern(name, QStringLiteral("*")), "\"*\" matches every name", name);
    Fuzz::require(AddFolder::MatchesPattern(name, QStringLiteral("*.*")), "\"*.*\" matches every name", name);
    Fuzz::require(AddFolder::MatchesPattern(name, name), "a name matches itself as a pattern", name);
    // Counted in code points: a character outside the BMP is two QChars but needs one "?".
    Fuzz::require(AddFolder::MatchesPattern(name, QString(name.toUcs4().size(), QLatin1Char('?'))),
        "one \"?\" per character matches", name);
    Fuzz::require(
        AddFolder::MatchesPattern(name, swappedAsciiCase(name)), "ASCII letter case does not matter", name);
    return 0;
}
