/*
 * Builds names for new Calc sheets in two ways: a filter that drops every character outside a
 * small ASCII set, and a replacement by the office's rules that swaps each refused character for
 * "_" and so keeps the length. ComposeSheetName() picks between them by option, and a clash with
 * existing names is then settled by a number. No state is kept here: the count of clashes lives in
 * the caller's duplicateCount, which is added to and not reset.
 */
#include "import/SheetNaming.h"

#include "import/CalcApi.h"

#include <algorithm>

namespace SheetNaming {

namespace {

// The apostrophe is missing here because it is refused only at the ends of a name, which the
// callers test themselves.
bool refusedInName(QChar c)
{
    return QStringView(u"[]*?:/\\").contains(c) || c.category() == QChar::Other_Control;
}

} // namespace

QString AllowedChars()
{
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
}

QString StripPath(const QString& text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

QString StripExtension(const QString& text)
{
    // "a.b.xlsx" gives "a.b"; ".xlsx" (dot at 0) and "Book" (dot at -1) both fail the test and
    // stay whole.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? text.left(dot) : text;
}

QString FilterChars(const QString& text, const QString& set, bool keep)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (set.contains(c, Qt::CaseSensitive) == keep)
            result.append(c);
    }
    return result;
}

QString CleanSheetName(const QString& text)
{
    return FilterChars(text, AllowedChars(), true);
}

bool OfficeTakes(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'\'') || name.endsWith(u'\''))
        return false;
    return std::none_of(name.begin(), name.end(), refusedInName);
}

QString OfficeSheetName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("_");
    QString result = name;
    for (QChar& c : result) {
        if (refusedInName(c))
            c = u'_';
    }
    if (result.startsWith(u'\''))
        result[0] = u'_';
    // A name that is a single apostrophe has already become "_" above, so it is not replaced
    // twice.
    if (result.endsWith(u'\''))
        result[result.size() - 1] = u'_';
    return result;
}

bool SameOfficeName(const QString& a, const QString& b)
{
    // The first test folds one character at a time; the second catches letters that grow in upper
    // case, so "Straße" and "STRASSE" match, both being "STRASSE" there.
    return a.compare(b, Qt::CaseInsensitive) == 0 || a.toUpper() == b.toUpper();
}

QString ComposeSheetName(
    NamingOption option, const QString& path, const QString& sheetName, const QString& currentName)
{
    switch (option) {
    case NamingOption::SheetName:
        return CleanSheetName(sheetName);
    case NamingOption::FileAndSheet:
        // The extension goes before the folders, so a dot in a folder name can cut there.
        return CleanSheetName(StripPath(StripExtension(path))) + QStringLiteral(" - ")
            + CleanSheetName(sheetName);
    case NamingOption::Original:
        return OfficeSheetName(sheetName);
    case NamingOption::Neither:
        break;
    }
    return currentName;
}

bool SheetNameExists(
    const QStringList& sheetNames, const QString& name, int& duplicateCount, Qt::CaseSensitivity sensitivity)
{
    bool result = false;
    // The loop runs on after a match, because the count has to include every one.
    for (const QString& existing : sheetNames) {
        if (sensitivity == Qt::CaseSensitive ? existing == name : SameOfficeName(existing, name)) {
            result = true;
            ++duplicateCount;
        }
    }
    return result;
}

bool SheetNameExists(
    CalcDocument& document, const QString& name, int& duplicateCount, Qt::CaseSensitivity sensitivity)
{
    return SheetNameExists(document.sheetNames(), name, duplicateCount, sensitivity);
}

QString AppendDuplicateNumber(const QString& name, int duplicateCount)
{
    // One clash counted from 0 turns "Data" into "Data2"; a count that came in as 1 gives "Data3".
    return name + QString::number(duplicateCount + 1);
}

QString MakeSheetNameUnique(CalcDocument& document, const QString& name, int& duplicateCount)
{
    return SheetNameExists(document, name, duplicateCount) ? AppendDuplicateNumber(name, duplicateCount)
                                                           : name;
}

} // namespace SheetNaming
