/*
 * Finds references written as 'file URL'#$Sheet.Cell in formulas and turns those into one given
 * workbook into references to the new names of its sheets. hasLink() and rewrite() both step over
 * whole quoted tokens, so a string literal is not mistaken for a link. For each single-quoted
 * token, rewrite() has parseLink() split it and target() look up the new name; a link without a
 * target is copied unchanged.
 */
#include "import/SheetLinks.h"

#include <QFileInfo>
#include <QUrl>

namespace SheetLinks {

namespace {

/// The end of a quoted token starting at `at` (just past its closing quote), or -1 when it does not close.
qsizetype quotedEnd(const QString& text, qsizetype at, QChar quote, QString* content)
{
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text[i] != quote) {
            if (content)
                content->append(text[i]);
            continue;
        }
        // A doubled quote stands for one quote inside the token: 'Bob''s' yields the content Bob's
        // and ends after the last quote.
        if (i + 1 < text.size() && text[i + 1] == quote) {
            if (content)
                content->append(quote);
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// The "." is left out of the set because parseLink() takes it as the end of the sheet name, not as
// an error.
bool endsUnquotedName(QChar c)
{
    static const QString separators = QStringLiteral(" ;,()+-*/&^=<>:!\"'#%{}[]~");
    return separators.contains(c);
}

/// Skips a cell address after a sheet name's ".": letters, digits and "$".
qsizetype addressEnd(const QString& text, qsizetype at)
{
    while (at < text.size() && (text[at].isLetterOrNumber() || text[at] == QLatin1Char('$')))
        ++at;
    return at;
}

} // namespace

// Doubles inner quotes, the reverse of what quotedEnd() undoes: Bob's becomes 'Bob''s'.
QString quoted(const QString& sheetName)
{
    QString text = sheetName;
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool urlNamesFile(const QString& url, const QString& path)
{
    const QFileInfo file(path);
    const QString absolute = file.absoluteFilePath();
    // This is empty when the file does not exist; matches() then compares with the absolute path
    // alone.
    const QString canonical = file.canonicalFilePath();
    const auto matches = [&](const QString& candidate) {
        return !candidate.isEmpty()
            && (candidate == absolute || (!canonical.isEmpty() && candidate == canonical));
    };
    // Any "%" left in the shown form starts an escape, as in the encoded form.
    const QString scheme = QStringLiteral("file://");
    return url.startsWith(scheme, Qt::CaseInsensitive)
        && matches(QUrl::fromPercentEncoding(url.mid(scheme.size()).toUtf8()));
}

bool hasLink(const QString& formula)
{
    // The quick test first: most formulas have no "'#" at all.
    if (!formula.contains(QLatin1String("'#")))
        return false;
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar c = formula[i];
        if (c != QLatin1Char('"') && c != QLatin1Char('\'')) {
            ++i;
            continue;
        }
        // Skipping the whole token keeps an apostrophe inside a string from opening a name:
        // ="a'#b" passes the quick test but holds no link.
        const qsizetype end = quotedEnd(formula, i, c, nullptr);
        if (end < 0)
            return false;
        if (c == QLatin1Char('\'') && end < formula.size() && formula[end] == QLatin1Char('#'))
            return true;
        i = end;
    }
    return false;
}

// The path comes from the first sheet alone, so all the sheets must belong to the same workbook.
// Names are case-folded here and in target(), so Data and DATA are one key, and the later of two
// equal keys wins.
Rewriter::Rewriter(const QList<SheetOrigin>& sheets)
    : m_path(sheets.isEmpty() ? QString() : sheets.first().path)
{
    for (const SheetOrigin& sheet : sheets)
        m_renamed.insert(sheet.sourceName.toCaseFolded(), sheet.sheetName);
}

// A cheap filter that may say yes to a formula without a link, such as one with '# inside a
// string; rewrite() then returns the same text.
bool Rewriter::mayApply(const QString& formula) const
{
    return !m_renamed.isEmpty() && formula.contains(QLatin1String("'#"));
}

// Splits the link whose opening quote is at the given position. The end is set on the "." after
// the sheet name, not past it, so the caller can keep the dot and the cell address as they are. A
// false result may leave the link partly filled.
bool Rewriter::parseLink(const QString& formula, qsizetype at, Link& link)
{
    link = Link {};
    link.begin = at;
    const qsizetype urlEnd = quotedEnd(formula, at, QLatin1Char('\''), &link.url);
    if (urlEnd < 0 || urlEnd >= formula.size() || formula[urlEnd] != QLatin1Char('#'))
        return false;
    qsizetype i = urlEnd + 1;
    if (i < formula.size() && formula[i] == QLatin1Char('$'))
        ++i;
    if (i < formula.size() && formula[i] == QLatin1Char('\'')) {
        i = quotedEnd(formula, i, QLatin1Char('\''), &link.sheet);
        if (i < 0)
            return false;
    } else {
        while (i < formula.size() && formula[i] != QLatin1Char('.')) {
            if (endsUnquotedName(formula[i]))
                return false;
            link.sheet.append(formula[i++]);
        }
    }
    if (link.sheet.isEmpty() || i >= formula.size() || formula[i] != QLatin1Char('.'))
        return false;
    link.end = i;
    return true;
}

QString Rewriter::target(const Link& link) const
{
    // The answer for each URL is remembered, as urlNamesFile() asks the file system and a
    // workbook's formulas tend to repeat the same URL. An empty result means either another file
    // or a sheet that is not among the renamed ones.
    auto known = m_namesFile.constFind(link.url);
    if (known == m_namesFile.cend())
        known = m_namesFile.insert(link.url, urlNamesFile(link.url, m_path));
    return *known ? m_renamed.value(link.sheet.toCaseFolded()) : QString();
}

QString Rewriter::rewrite(const QString& formula) const
{
    if (!mayApply(formula))
        return formula;
    QString result;
    result.reserve(formula.size());
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar c = formula[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = quotedEnd(formula, i, c, nullptr);
            // A token that never closes is copied to the end of the formula, which also ends the
            // loop.
            const qsizetype stop = end < 0 ? formula.size() : end;
            result += QStringView(formula).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c != QLatin1Char('\'')) {
            result += c;
            ++i;
            continue;
        }
        Link link;
        if (!parseLink(formula, i, link)) {
            // A quoted sheet name of this document.
            const qsizetype end = quotedEnd(formula, i, c, nullptr);
            const qsizetype stop = end < 0 ? formula.size() : end;
            result += QStringView(formula).mid(i, stop - i);
            i = stop;
            continue;
        }
        // A range whose other end is a link too: both ends are rewritten, or neither.
        const qsizetype afterAddress = addressEnd(formula, link.end + 1);
        Link other;
        // The address is bounded first because a range needs both ":" and an opening quote after
        // it. If the second part does not parse as a link, the first is handled as a single
        // reference.
        const bool range = afterAddress + 1 < formula.size() && formula[afterAddress] == QLatin1Char(':')
            && formula[afterAddress + 1] == QLatin1Char('\'') && parseLink(formula, afterAddress + 1, other);
        const QString first = target(link);
        if (!range) {
            if (first.isEmpty())
                result += QStringView(formula).mid(i, link.end - i);
            else
                result += QLatin1Char('$') + quoted(first);
            i = link.end;
            continue;
        }
        const QString second = target(other);
        if (first.isEmpty() || second.isEmpty()) {
            result += QStringView(formula).mid(i, other.end - i);
        } else {
            result += QLatin1Char('$') + quoted(first);
            // This middle part runs from the first dot to the second link's opening quote, for
            // instance ".A1:", so the result reads $'Data_2'.A1:$'Data_2'.B2.
            result += QStringView(formula).mid(link.end, other.begin - link.end);
            result += QLatin1Char('$') + quoted(second);
        }
        i = other.end;
    }
    return result;
}

} // namespace SheetLinks
