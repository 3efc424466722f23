/*
 * Turns the icon-set and data-bar markup of two spreadsheet formats into lists of Rule that
 * compare by plain equality. Both parsers stream through the XML once and carry the current cell
 * ranges and the current rule from element to element, so a threshold lands in the rule opened
 * before it. Range lists go through cellOf() and rangesKey() into one spelling, and threshold()
 * sorts each value into constant or formula. plainReference() expects formula text as threshold()
 * leaves it, without the leading "=". Nothing but compiled patterns is kept between calls.
 */
#include "import/ThresholdRules.h"

#include <algorithm>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace ThresholdRules {

namespace {

/// Splits at the separator where it stands outside quoted sheet names.
QStringList splitOutsideQuotes(const QString& text, QChar separator)
{
    // The quotes stay in the parts. A doubled quote inside a name flips the state twice, so 'It''s
    // A'.B1 survives a split at spaces whole. Empty parts are dropped, so repeated separators
    // count as one.
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == separator && !quoted) {
            if (!current.isEmpty())
                parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.isEmpty())
        parts << current;
    return parts;
}

bool isNumber(const QString& text)
{
    bool number = false;
    text.trimmed().toDouble(&number);
    return number;
}

/// The type a constant threshold of a file's type keeps ("num", "percent" ...; "number" in .ods).
ValueType typeOf(const QString& type)
{
    // A "formula" type shares Number with the plain one, so if its value turns out to be a
    // constant it equals a "num" of the same text.
    if (type == QLatin1String("num") || type == QLatin1String("number") || type == QLatin1String("formula"))
        return ValueType::Number;
    if (type == QLatin1String("percent"))
        return ValueType::Percent;
    if (type == QLatin1String("percentile"))
        return ValueType::Percentile;
    return ValueType::None;
}

} // namespace

std::optional<std::pair<int, int>> cellOf(const QString& reference)
{
    // The limits on letters and digits keep both results far inside an int; whether a sheet is
    // really that large is not checked.
    static const QRegularExpression cell(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch match = cell.match(reference);
    if (!match.hasMatch())
        return std::nullopt;
    // The letters are digits from 1 to 26 in base 26: "AB" gives 1, then 1 * 26 + 2 = 28, returned
    // as column 27.
    int column = 0;
    for (const QChar letter : match.captured(1).toUpper())
        column = column * 26 + (letter.unicode() - u'A' + 1);
    const int row = match.captured(2).toInt();
    // Row "0" passes the pattern but would come back as -1.
    if (row < 1)
        return std::nullopt;
    return std::make_pair(column - 1, row - 1);
}

QString rangesKey(QList<Bounds> ranges)
{
    // Sorted by first column, then first row, "D2:E5 B1" and "B1 D2:E5" both give "1,0:1,0
    // 3,1:4,4". Ranges are not merged: the same cells divided differently give another key.
    std::sort(ranges.begin(), ranges.end());
    QStringList parts;
    for (const auto& range : ranges)
        parts << QStringLiteral("%1,%2:%3,%4").arg(range[0]).arg(range[1]).arg(range[2]).arg(range[3]);
    return parts.join(QLatin1Char(' '));
}

QString rangesOf(const QString& text, Syntax syntax)
{
    QList<Bounds> ranges;
    for (const QString& range : splitOutsideQuotes(text, QLatin1Char(' '))) {
        // One bad part voids the whole list, so a key never stands for only some of the ranges.
        QStringList ends = splitOutsideQuotes(range, QLatin1Char(':'));
        if (ends.isEmpty() || ends.size() > 2)
            return {};
        Bounds bounds {};
        for (int i = 0; i < 2; ++i) {
            // A single cell has no second end, so its first one serves as both corners: "B1"
            // becomes 1,0,1,0.
            QString end = ends.value(i, ends.first());
            // An .ods cell names its sheet first: what follows the last dot is the cell.
            if (syntax == Syntax::OpenDocument)
                end = end.mid(end.lastIndexOf(QLatin1Char('.')) + 1);
            const auto cell = cellOf(end);
            if (!cell)
                return {};
            bounds[i * 2] = cell->first;
            bounds[i * 2 + 1] = cell->second;
        }
        ranges.append(bounds);
    }
    return rangesKey(ranges);
}

Threshold threshold(const QString& type, QString value)
{
    Threshold read { typeOf(type), {}, {} };
    value = value.trimmed();
    if (value.startsWith(QLatin1Char('=')))
        value = value.mid(1);
    // The constant keeps the file's spelling, so "50" and "50.0" are different thresholds to
    // operator==. An empty value leaves both texts empty.
    if (isNumber(value))
        read.constant = value;
    else
        read.formula = value;
    return read;
}

QList<Rule> excelRules(const QByteArray& xml)
{
    const QString extension = QStringLiteral("http://schemas.microsoft.com/office/spreadsheetml/2009/9/main");
    const QString formulas = QStringLiteral("http://schemas.microsoft.com/office/excel/2006/main");
    QList<Rule> rules;
    QXmlStreamReader reader(xml);
    QString ranges;
    // The extension's rules name their cells after them.
    qsizetype firstExtended = -1;
    // The index of the rule that takes the thresholds, or -1 while inside none that is kept, so
    // that the thresholds of other rule types are passed over.
    qsizetype rule = -1;
    QString extendedType;
    while (!reader.atEnd()) {
        reader.readNext();
        const bool extended = reader.namespaceUri() == extension;
        if (reader.isEndElement() && reader.name() == QLatin1String("cfRule"))
            rule = -1;
        if (reader.isEndElement() && extended && reader.name() == QLatin1String("conditionalFormatting"))
            firstExtended = -1;
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("conditionalFormatting")) {
            // Extended rules are first appended with the ranges of the last ordinary block;
            // remembering where they start lets the sqref that follows replace them.
            if (extended)
                firstExtended = rules.size();
            else
                ranges = rangesOf(attributes.value(QLatin1String("sqref")).toString(), Syntax::Excel);
        } else if (reader.name() == QLatin1String("sqref") && reader.namespaceUri() == formulas) {
            const QString extendedRanges = rangesOf(reader.readElementText(), Syntax::Excel);
            for (qsizetype i = std::max<qsizetype>(firstExtended, 0); firstExtended >= 0 && i < rules.size();
                 ++i)
                rules[i].ranges = extendedRanges;
        } else if (reader.name() == QLatin1String("cfRule")) {
            const QStringView type = attributes.value(QLatin1String("type"));
            rule = -1;
            // An extended data bar leaves the index at -1, so its thresholds are skipped along
            // with it.
            if (type == QLatin1String("iconSet") || (type == QLatin1String("dataBar") && !extended)) {
                rules.append(Rule { type == QLatin1String("iconSet") ? Kind::IconSet : Kind::DataBar, ranges,
                    {}, attributes.value(QLatin1String("priority")).toInt() });
                rule = rules.size() - 1;
            }
        } else if (reader.name() == QLatin1String("cfvo") && rule >= 0) {
            if (!extended) {
                rules[rule].thresholds.append(threshold(attributes.value(QLatin1String("type")).toString(),
                    attributes.value(QLatin1String("val")).toString()));
                continue;
            }
            // The extension's value is the text of its formula element.
            extendedType = attributes.value(QLatin1String("type")).toString();
            // Added without a value at first, because a type such as "min" may have no formula
            // element to follow; if one does, it replaces this entry.
            rules[rule].thresholds.append(threshold(extendedType, QString()));
        } else if (reader.name() == QLatin1String("f") && reader.namespaceUri() == formulas && rule >= 0
            && !rules[rule].thresholds.isEmpty()) {
            rules[rule].thresholds.last() = threshold(extendedType, reader.readElementText());
        }
    }
    // Rules read before the error are dropped too, so a truncated part never passes for a complete
    // one.
    if (reader.hasError())
        return {};
    // Stable, so rules of equal priority keep the file's order; a missing priority counts as 0.
    std::stable_sort(
        rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.priority < b.priority; });
    return rules;
}

QList<Rule> openDocumentRules(const QByteArray& xml, const QString& sheetName)
{
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    QList<Rule> rules;
    QXmlStreamReader reader(xml);
    // The number of open elements; sheetDepth is the level of the wanted table, or -1 until it is
    // found.
    int depth = 0;
    int sheetDepth = -1;
    QString ranges;
    Rule* rule = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) {
            // Tested before the decrement, when an end element has the same depth as its start, so
            // a table nested in the sheet does not end it. Reading stops here, and XML after the
            // sheet is not checked.
            if (depth == sheetDepth)
                break;
            --depth;
            if (reader.name() == QLatin1String("icon-set") || reader.name() == QLatin1String("data-bar"))
                rule = nullptr;
            continue;
        }
        if (!reader.isStartElement())
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (sheetDepth < 0) {
            if (reader.name() == QLatin1String("table") && reader.namespaceUri() == table
                && attributes.value(table, QLatin1String("name")) == sheetName)
                sheetDepth = depth;
            continue;
        }
        // Only the beginning of the namespace is compared, so the attributes below are looked up
        // under the element's own full namespace.
        if (!reader.namespaceUri().startsWith(
                QLatin1String("urn:org:documentfoundation:names:experimental:calc")))
            continue;
        if (reader.name() == QLatin1String("conditional-format")) {
            ranges = rangesOf(
                attributes.value(reader.namespaceUri().toString(), QLatin1String("target-range-address"))
                    .toString(),
                Syntax::OpenDocument);
        } else if (reader.name() == QLatin1String("icon-set") || reader.name() == QLatin1String("data-bar")) {
            rules.append(Rule {
                reader.name() == QLatin1String("icon-set") ? Kind::IconSet : Kind::DataBar, ranges, {}, 0 });
            // Appending may move the list's elements, so the pointer is taken anew after each
            // append and cleared when the element ends.
            rule = &rules.last();
        } else if (reader.name() == QLatin1String("formatting-entry") && rule) {
            QString value
                = attributes.value(reader.namespaceUri().toString(), QLatin1String("value")).toString();
            // Has to go before threshold() looks for the "=": "of:=[.A1]" becomes "=[.A1]" here
            // and "[.A1]" there.
            if (value.startsWith(QLatin1String("of:")))
                value = value.mid(3);
            rule->thresholds.append(threshold(
                attributes.value(reader.namespaceUri().toString(), QLatin1String("type")).toString(), value));
        }
    }
    return reader.hasError() ? QList<Rule>() : rules;
}

std::optional<CellReference> plainReference(const QString& formula, Syntax syntax)
{
    // Excel: Sheet!$A$1 or 'Other sheet'!A1; OpenDocument: [.$A$1] or [$'Other sheet'.A1].
    static const QRegularExpression excel(
        QStringLiteral("^(?:(?:'((?:[^']|'')+)'|([^'!:\\s()\\[\\]]+))!)?(\\$?[A-Za-z]{1,3}\\$?[0-9]{1,7})$"));
    static const QRegularExpression openDocument(QStringLiteral(
        "^\\[\\$?(?:'((?:[^']|'')+)'|([^'.\\]\\s]*))\\.(\\$?[A-Za-z]{1,3}\\$?[0-9]{1,7})\\]$"));
    // Both patterns are anchored at both ends, so a range, a calculation or a function call gives
    // nothing.
    const QRegularExpressionMatch match
        = (syntax == Syntax::Excel ? excel : openDocument).match(formula.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const auto cell = cellOf(match.captured(3));
    if (!cell)
        return std::nullopt;
    // Group 1 holds a quoted name, group 2 a bare one; with neither the sheet stays empty.
    // 'It''s'!$B$3 gives the sheet It's, column 1, row 2.
    QString sheet = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    sheet.replace(QStringLiteral("''"), QStringLiteral("'"));
    return CellReference { sheet, cell->first, cell->second };
}

QString apiFormula(const QString& formula)
{
    // Brackets and dots are dropped only outside string literals and quoted sheet names. A doubled
    // quote toggles its flag twice and so changes nothing.
    QString converted;
    bool inString = false;
    bool inName = false;
    bool inReference = false;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        const QChar c = formula[i];
        if (c == QLatin1Char('"') && !inName)
            inString = !inString;
        else if (c == QLatin1Char('\'') && !inString)
            inName = !inName;
        if (!inString && !inName) {
            if (c == QLatin1Char('[')) {
                inReference = true;
                // A dot directly after "[" or ":" has no sheet name before it and goes. In
                // [$Data.A1] it separates sheet and cell, so the result is $Data.A1. mid() yields
                // empty text at the end of the formula, where indexing would overrun.
                if (formula.mid(i + 1, 1) == QLatin1String("."))
                    ++i;
                continue;
            }
            if (c == QLatin1Char(']') && inReference) {
                inReference = false;
                continue;
            }
            if (inReference && c == QLatin1Char(':') && formula.mid(i + 1, 1) == QLatin1String(".")) {
                converted += c;
                ++i;
                continue;
            }
        }
        converted += c;
    }
    return converted;
}

} // namespace ThresholdRules
