/*
 * Checks the SheetNaming functions on arbitrary text. Each input is cut at its first U+0000: the
 * first part serves as path and text to clean, the second as character set and sheet name. The
 * check functions look at one SheetNaming function each, using the first part alone; the entry
 * point then tests the filter and the composed names, whose expected values rest on
 * CleanSheetName. The first violated property aborts the run.
 */
#include "Fuzz.h"
#include "import/SheetNaming.h"

namespace {

bool allowedInSheetName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' ';
}

// True when the characters of part occur in whole in the same order, gaps allowed. Taking the
// earliest place for each one leaves the most room for the rest.
bool isSubsequence(const QString& part, const QString& whole)
{
    qsizetype at = 0;
    for (const QChar c : part) {
        at = whole.indexOf(c, at);
        if (at < 0)
            return false;
        // Steps past the match so that one character cannot serve twice: "aa" is not found in
        // "ab".
        ++at;
    }
    return true;
}

void checkStripPath(const QString& text)
{
    const QString name = SheetNaming::StripPath(text);
    Fuzz::require(!name.contains(QLatin1Char('/')), "StripPath leaves no \"/\"", text, name);
    Fuzz::require(text.endsWith(name), "StripPath gives the end of the text", text, name);
    // The character just before the name: for "a/bc" and "bc" the index is 4 - 2 - 1 = 1, the "/".
    if (text.contains(QLatin1Char('/')))
        Fuzz::require(text.at(text.size() - name.size() - 1) == QLatin1Char('/'),
            "StripPath cuts after a \"/\"", text, name);
    else
        Fuzz::require(name == text, "StripPath keeps a text without \"/\"", text, name);
}

void checkStripExtension(const QString& text)
{
    const QString stem = SheetNaming::StripExtension(text);
    Fuzz::require(text.startsWith(stem), "StripExtension gives a prefix", text, stem);
    if (stem.size() < text.size()) {
        Fuzz::require(!stem.isEmpty() && text.at(stem.size()) == QLatin1Char('.'),
            "StripExtension cuts at a dot that is not the first character", text, stem);
        Fuzz::require(!text.mid(stem.size() + 1).contains(QLatin1Char('.')),
            "StripExtension cuts at the last dot", text, stem);
    } else {
        // A result of -1 means no dot and 0 a dot in front only, so ".profile" keeps its whole
        // text.
        Fuzz::require(text.lastIndexOf(QLatin1Char('.')) <= 0,
            "StripExtension keeps only a text without a dot after its first character", text, stem);
    }
}

void checkCleanSheetName(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (allowedInSheetName(c))
            kept.append(c);
    }
    const QString clean = SheetNaming::CleanSheetName(text);
    for (const QChar c : clean)
        Fuzz::require(allowedInSheetName(c), "CleanSheetName keeps only letters A-Z, digits and the space",
            text, clean);
    Fuzz::require(isSubsequence(clean, text), "CleanSheetName keeps characters in order", text, clean);
    Fuzz::require(clean == kept, "CleanSheetName drops nothing that is allowed", text, clean);
    Fuzz::require(SheetNaming::CleanSheetName(clean) == clean, "CleanSheetName changes a clean name no more",
        text, clean);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [text, other] = Fuzz::twoTexts(data, size);
    checkStripPath(text);
    checkStripExtension(text);
    checkCleanSheetName(text);

    const QString allowed = SheetNaming::AllowedChars();
    // 26 capitals, 26 small letters, 10 digits and the space make 63.
    Fuzz::require(allowed.size() == 63 && SheetNaming::CleanSheetName(allowed) == allowed,
        "63 characters are allowed", allowed);

    const QString kept = SheetNaming::FilterChars(text, other, true);
    const QString dropped = SheetNaming::FilterChars(text, other, false);
    Fuzz::require(kept.size() + dropped.size() == text.size(), "keeping and dropping a set split the text",
        text, kept + QStringLiteral(" | ") + dropped);
    for (const QChar c : kept)
        Fuzz::require(other.contains(c), "FilterChars keeps only characters of the set", text, kept);
    for (const QChar c : dropped)
        Fuzz::require(!other.contains(c), "FilterChars drops every character of the set", text, dropped);

    // The second text as a sheet name of a workbook at the first.
    const QString option1 = SheetNaming::ComposeSheetName(NamingOption::SheetName, text, other, text);
    Fuzz::require(option1 == SheetNaming::CleanSheetName(other), "the first option is the clean sheet name",
        other, option1);
    const QString option2 = SheetNaming::ComposeSheetName(NamingOption::FileAndSheet, text, other, text);
    const qsizetype dash = option2.indexOf(QLatin1String(" - "));
    // Clean names hold no hyphen, so the only one is the separator's, and the sheet name starts 3
    // characters after dash. dash may be 0, when nothing of the file name is left.
    Fuzz::require(dash >= 0 && option2.count(QLatin1Char('-')) == 1
            && option2.mid(dash + 3) == SheetNaming::CleanSheetName(other)
            && SheetNaming::CleanSheetName(option2.left(dash)) == option2.left(dash),
        "the second option is a clean file name, \" - \" and the clean sheet name",
        text + QStringLiteral(" | ") + other, option2);
    Fuzz::require(SheetNaming::ComposeSheetName(NamingOption::Neither, text, other, text) == text,
        "without an option the name stays", text);
    return 0;
}
