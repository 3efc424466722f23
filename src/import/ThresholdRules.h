#pragma once

#include <array>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

/**
 * The icon sets and data bars of a worksheet as its workbook's file has them, read from the file's XML: an
 * Excel worksheet part's `<cfRule>` and `<cfvo>` (and those of the 2009 extension), an OpenDocument
 * content's `calcext` conditional formats. Also the cell references and formula notations their
 * thresholds are written in. What the office copied of them is compared with these (uno/ThresholdValues).
 */
namespace ThresholdRules {

enum class Kind
{
    IconSet,
    DataBar
};

/// Where the file's formulas come from, which decides their syntax.
enum class Syntax
{
    Excel,
    OpenDocument
};

/// The type of constant a threshold's value is kept as; None for a type that takes no value ("min" ...).
enum class ValueType
{
    None,
    Number,
    Percent,
    Percentile
};

/// A threshold as the file has it: its type there, and its formula when it is not a number.
struct Threshold
{
    ValueType type = ValueType::None;
    QString formula;
    /// The number when it is one.
    QString constant;

    bool operator==(const Threshold&) const = default;
};

/// An icon set or data bar of the file, with the cells it applies to (rangesKey()).
struct Rule
{
    Kind kind;
    QString ranges;
    QList<Threshold> thresholds;
    int priority = 0;

    bool operator==(const Rule&) const = default;
};

/// Column and row (from 0) of a cell reference such as "B1" or "$AB$12"; nothing for anything else.
std::optional<std::pair<int, int>> cellOf(const QString& reference);

/// First column, first row, last column, last row of a cell range, from 0.
using Bounds = std::array<int, 4>;

/// The text of a range list in one spelling, whatever order and notation it came in.
QString rangesKey(QList<Bounds> ranges);

/// The range list of an .xlsx "sqref" ("B1 D2:E5") or an .ods target range address ("S.B1:S.B1 S.D2:S.E5")
/// as rangesKey() spells it; empty when a part is no cell range.
QString rangesOf(const QString& text, Syntax syntax);

/// A threshold as a file has it: its type there ("num", "percent" ...; "number" in .ods) and its value, a
/// number or a formula (with or without its "=").
Threshold threshold(const QString& type, QString value);

/**
 * The icon sets and data bars of a worksheet part of an Excel package, in the order of their priority,
 * which is the order Calc keeps them in. The extension's icon sets (x14) count too; its data bars only add
 * to the worksheet's own. Nothing for XML that does not parse.
 */
QList<Rule> excelRules(const QByteArray& xml);

/// The icon sets and data bars of the sheet @p sheetName of an .ods package's content, in the order Calc
/// keeps them. Nothing for XML that does not parse.
QList<Rule> openDocumentRules(const QByteArray& xml, const QString& sheetName);

/// A plain reference to one cell: the sheet it names (empty for the worksheet itself) and the cell.
struct CellReference
{
    QString sheet;
    int column = 0;
    int row = 0;

    bool operator==(const CellReference&) const = default;
};

/// The cell a formula is when it is nothing but a reference to one: Excel's Sheet!$A$1 or 'Other sheet'!A1,
/// OpenDocument's [.$A$1] or [$'Other sheet'.A1].
std::optional<CellReference> plainReference(const QString& formula, Syntax syntax);

/// An OpenDocument formula ("AVERAGE([.$A$1:.$A$10])") in the office API's notation ("AVERAGE($A$1:$A$10)").
QString apiFormula(const QString& formula);

} // namespace ThresholdRules
