/*
 * Replaces thresholds of icon sets and data bars that refer to cells, in a copied sheet, by the
 * numbers their formulas give in the source workbook. keep() collects the copy's rules, reads the
 * same sheet's rules from the source's stored file, and pairs the two by kind, cell ranges and
 * order. In a paired rule, a plain reference is read from the source's own cell, while another
 * formula is worked out in a hidden scratch document. A threshold that gets no value stays a
 * formula, and the result then says that the copy is not independent. keep() and scales() assert
 * that they run inside a call.
 */
#include "import/uno/ThresholdValues.h"

#include "import/ThresholdRules.h"
#include "import/uno/PackageParts.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/SheetCopies.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/AddressConvention.hpp>
#include <com/sun/star/sheet/ConditionEntryType.hpp>
#include <com/sun/star/sheet/DataBarEntryType.hpp>
#include <com/sun/star/sheet/FormulaLanguage.hpp>
#include <com/sun/star/sheet/FormulaMapGroup.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/IconSetFormatEntry.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XConditionalFormat.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XConditionEntry.hpp>
#include <com/sun/star/sheet/XDataBarEntry.hpp>
#include <com/sun/star/sheet/XFormulaOpCodeMapper.hpp>
#include <com/sun/star/sheet/XFormulaParser.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XIconSetEntry.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>

using ThresholdRules::CellReference;
using ThresholdRules::Kind;
using ThresholdRules::Rule;
using ThresholdRules::Syntax;
using ThresholdRules::Threshold;
using ThresholdRules::ValueType;
using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

/// The API's type for an icon set threshold that holds a constant of @p type.
sal_Int32 iconSetType(ValueType type)
{
    namespace Icon = css::sheet::IconSetFormatEntry;
    // Number and None both end as a plain value. None does not arrive from keepRuleValues(), which
    // gives such a threshold no value and leaves it untouched. A type added to ValueType without a
    // case here would be written as a plain value too.
    switch (type) {
    case ValueType::Percent:
        return Icon::ICONSET_PERCENT;
    case ValueType::Percentile:
        return Icon::ICONSET_PERCENTILE;
    case ValueType::Number:
    case ValueType::None:
        break;
    }
    return Icon::ICONSET_VALUE;
}

/// The API's type for a data bar threshold that holds a constant of @p type.
sal_Int32 dataBarType(ValueType type)
{
    namespace Bar = css::sheet::DataBarEntryType;
    // Must treat the types as iconSetType() does. The two API enumerations are separate, so a
    // constant of one must not be passed to an entry of the other.
    switch (type) {
    case ValueType::Percent:
        return Bar::DATABAR_PERCENT;
    case ValueType::Percentile:
        return Bar::DATABAR_PERCENTILE;
    case ValueType::Number:
    case ValueType::None:
        break;
    }
    return Bar::DATABAR_VALUE;
}

/// The icon sets and data bars of a worksheet as its workbook's file has them, in the syntax of the file.
struct FileRules
{
    // The default has no effect on its own: with no rules, keepValues() returns before it uses the
    // syntax.
    Syntax syntax = Syntax::Excel;
    QList<Rule> rules;
};

/// The rules of the worksheet in the workbook's file at @p path; none when the file does not tell. Of the
/// office's exceptions only a DisposedException, the office gone, passes.
FileRules fileRules(const css::uno::Reference<css::uno::XComponentContext>& context, const QString& path,
    const QString& sheetName)
{
    // An .xlsx or .ods file is a ZIP package, which starts with these four bytes. A document
    // without a readable file, or a text file such as .csv, ends here with no rules, and its copy
    // keeps its formulas.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(4).startsWith("PK\x03\x04"))
        return {};
    // Closed before PackageParts opens the same path, so this handle is not held during the
    // reading.
    file.close();
    try {
        const PackageParts::Part part = PackageParts::open(context, path, PackageParts::PartLimit);
        // An OpenDocument package names its type in this part. Testing only the start of the text
        // lets a spreadsheet template through as well, whose type goes on with "-template".
        if (part(QStringLiteral("mimetype")).startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            return FileRules { Syntax::OpenDocument,
                ThresholdRules::openDocumentRules(part(QStringLiteral("content.xml")), sheetName) };
        // The sheet's name leads to the part that holds its rules. The ending of the type keeps
        // out other kinds of sheet, such as chart sheets.
        for (const PackageParts::Sheet& sheet : PackageParts::excelSheets(part)) {
            if (sheet.name == sheetName && sheet.type.endsWith(QLatin1String("/worksheet")))
                return FileRules { Syntax::Excel, ThresholdRules::excelRules(part(sheet.part)) };
        }
    } catch (const css::lang::DisposedException&) {
        // This handler must stand before the next one: DisposedException derives from
        // css::uno::Exception and would otherwise be swallowed as an unreadable package.
        throw;
    } catch (const css::uno::Exception&) {
        // Not the package it seemed to be: the thresholds stay as Calc copied them.
    }
    return {};
}

/// The number a cell shows; nothing for a text, an error or a formula whose result is no number.
std::optional<double> numberIn(const css::uno::Reference<css::table::XCell>& cell)
{
    // An empty cell counts as the number 0, as it does in arithmetic: a threshold that refers to
    // an empty D1 becomes 0 and is not left as a formula.
    switch (cell->getType()) {
    case css::table::CellContentType_EMPTY:
    case css::table::CellContentType_VALUE:
        return cell->getValue();
    case css::table::CellContentType_FORMULA: {
        // Stays 0, which is not FormulaResult::VALUE, when the property yields no integer, so that
        // case ends as no value.
        sal_Int32 result = 0;
        css::uno::Reference<css::beans::XPropertySet>(cell, css::uno::UNO_QUERY_THROW)
            ->getPropertyValue(rtl::OUString("FormulaResultType2"))
            >>= result;
        // getValue() returns a double whatever the formula gave, so without this test an error or
        // a text result would turn into a number that looks valid.
        if (cell->getError() != 0 || result != css::sheet::FormulaResult::VALUE)
            return std::nullopt;
        return cell->getValue();
    }
    default:
        return std::nullopt;
    }
}

/// Works formulas out in a hidden document holding copies of the workbook's sheets, made on first use and
/// closed with the object.
class Scratch
{
public:
    // Opens nothing. A sheet whose formulas are all plain references never pays for a scratch
    // document.
    Scratch(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> source, rtl::OUString sheetName, Syntax syntax)
        : m_connection(connection)
        , m_life(std::move(life))
        , m_source(std::move(source))
        , m_sheetName(std::move(sheetName))
        , m_syntax(syntax)
    { }

    // Does nothing when evaluate() was never called. Otherwise the references into the document
    // are dropped first, and the document is closed after them.
    ~Scratch()
    {
        if (!m_document.is())
            return;
        m_cell.clear();
        m_parser.clear();
        try {
            // An exception that left the destructor would end the program, so a failed close is
            // swallowed here.
            m_connection.closeDocument(m_life, m_document);
        } catch (const std::exception&) {
            // The office is going; it drops the document with itself.
        }
    }

    // Two copies would both close the same document.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Writes the formula into the one scratch cell and reads back its result. The next call
    // overwrites that cell, so the number has to be taken before returning.
    std::optional<double> evaluate(const QString& formula)
    {
        if (!m_document.is())
            open();
        // The cell is missing when open() did not find the worksheet among the copies. The
        // document is set by then, so later calls also end here and do not open a second one.
        if (!m_cell.is())
            return std::nullopt;
        // The formula's syntax decides its way in: an OpenDocument formula is turned into the
        // API's own notation and set as text, which needs the leading '='.
        if (m_syntax == Syntax::OpenDocument) {
            m_cell->setFormula(toUno(QLatin1Char('=') + ThresholdRules::apiFormula(formula)));
        } else {
            // An Excel formula goes through the parser without an '='. The parser reads relative
            // references as seen from m_address, so that has to be the position of the cell that
            // receives the tokens.
            const css::uno::Sequence<css::sheet::FormulaToken> tokens
                = m_parser->parseFormula(toUno(formula), m_address);
            css::uno::Reference<css::sheet::XFormulaTokens>(m_cell, css::uno::UNO_QUERY_THROW)
                ->setTokens(tokens);
        }
        return numberIn(m_cell);
    }

private:
    // Copies the sheets of the source, not just the one with the rules, because a threshold's
    // formula can refer to other sheets.
    void open()
    {
        const SheetCopies::Scratch scratch = SheetCopies::openScratch(m_connection, m_life);
        // Stored before the steps that can fail, so that the destructor closes the document even
        // when one of them throws.
        m_document = scratch.document;
        const auto kept
            = [&](const auto& object) { return m_connection.keptUntilClosed(m_document, object); };
        const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets = scratch.sheets;
        const css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
        const css::uno::Sequence<rtl::OUString> names
            = m_connection.keptUntilClosed(m_source, present(m_source->getSheets()))->getElementNames();
        // The new document's own sheet goes once the workbook's are in; until then no name of theirs may be
        // taken, or the copy would arrive renamed.
        const css::uno::Reference<css::container::XNamed> initial(
            kept(byIndex->getByIndex(0)), css::uno::UNO_QUERY_THROW);
        // Example: if the workbook has sheets named "Scratch" and "Scratch 1", the loop tries both
        // and settles on "Scratch 2".
        rtl::OUString placeholder("Scratch");
        for (int n = 1; std::find(names.begin(), names.end(), placeholder) != names.end(); ++n)
            placeholder = toUno(QStringLiteral("Scratch %1").arg(n));
        initial->setName(placeholder);
        sal_Int16 worksheet = -1;
        for (const rtl::OUString& name : names) {
            // Inserting at the current count appends the copy, so the sheets keep their order
            // behind the placeholder, which stays at index 0.
            const sal_Int32 index = sheets->importSheet(m_source, name, byIndex->getCount());
            // Removing the placeholder moves every copy down by one. The second sheet of the
            // workbook arrives at index 2 and is found at index 1 afterwards, hence the
            // subtraction.
            if (name == m_sheetName)
                worksheet = static_cast<sal_Int16>(index - 1);
        }
        // Only now, since a spreadsheet document cannot be without a sheet. The index in worksheet
        // is right from this point on and not before.
        sheets->removeByName(placeholder);
        // Leaves m_cell empty, which evaluate() takes as no value.
        if (worksheet < 0)
            return;
        const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
            kept(byIndex->getByIndex(worksheet)), css::uno::UNO_QUERY_THROW);
        // The sheet's last cell: the formulas of thresholds refer to cells absolutely, and hardly to that
        // one.
        const css::table::CellRangeAddress whole
            = css::uno::Reference<css::sheet::XCellRangeAddressable>(sheet, css::uno::UNO_QUERY_THROW)
                  ->getRangeAddress();
        // Describes the same cell as m_cell below, and the two must change together. The first
        // argument is the index of the sheet in the scratch document, not in the source.
        m_address = css::table::CellAddress(worksheet, whole.EndColumn, whole.EndRow);
        m_cell = kept(sheet->getCellByPosition(whole.EndColumn, whole.EndRow));
        // The parser is needed for the Excel syntax alone; evaluate() does not touch it for
        // OpenDocument formulas.
        if (m_syntax == Syntax::Excel) {
            const css::uno::Reference<css::lang::XMultiServiceFactory> factory(
                m_document, css::uno::UNO_QUERY_THROW);
            m_parser.set(factory->createInstance(rtl::OUString("com.sun.star.sheet.FormulaParser")),
                css::uno::UNO_QUERY_THROW);
            const css::uno::Reference<css::sheet::XFormulaOpCodeMapper> mapper(
                factory->createInstance(rtl::OUString("com.sun.star.sheet.FormulaOpCodeMapper")),
                css::uno::UNO_QUERY_THROW);
            const css::uno::Reference<css::beans::XPropertySet> settings(m_parser, css::uno::UNO_QUERY_THROW);
            // The three settings belong together: function names as Excel's files spell them,
            // references in the notation of those files, and English names whatever the language
            // of the office.
            settings->setPropertyValue(rtl::OUString("OpCodeMap"),
                css::uno::Any(mapper->getAvailableMappings(
                    css::sheet::FormulaLanguage::OOXML, css::sheet::FormulaMapGroup::ALL_EXCEPT_SPECIAL)));
            settings->setPropertyValue(
                rtl::OUString("FormulaConvention"), css::uno::Any(css::sheet::AddressConvention::XL_OOX));
            settings->setPropertyValue(rtl::OUString("CompileEnglish"), css::uno::Any(true));
        }
    }

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_source;
    rtl::OUString m_sheetName;
    Syntax m_syntax;
    // Empty until open() runs; evaluate() and the destructor both use it to tell whether there is
    // a document.
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    css::uno::Reference<css::table::XCell> m_cell;
    // Has a meaning only while m_cell is set.
    css::table::CellAddress m_address;
    css::uno::Reference<css::sheet::XFormulaParser> m_parser;
};

/// The values of the file's threshold formulas in the workbook, each worked out once: a plain reference's
/// from its cell, any other formula's in a scratch document.
class FormulaValues
{
public:
    // The scratch object takes the constructor's arguments and not the members, so the order of
    // the members does not matter to it.
    FormulaValues(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
        Syntax syntax)
        : m_connection(connection)
        , m_source(source)
        , m_sheetName(sheetName)
        , m_syntax(syntax)
        , m_scratch(connection, std::move(life), source, sheetName, syntax)
    { }

    // Takes the formula as the file spells it, which is also the key under which its value is
    // remembered.
    std::optional<double> of(const QString& formula)
    {
        // A stored empty result counts as known too, so a formula that failed once is not tried
        // again for the next threshold that uses it.
        const auto known = m_values.constFind(formula);
        if (known != m_values.cend())
            return *known;
        // A plain reference is read in the open source workbook, which spares copying its sheets.
        const std::optional<CellReference> reference = ThresholdRules::plainReference(formula, m_syntax);
        const std::optional<double> value = reference ? inCell(*reference) : workedOut(formula);
        m_values.insert(formula, value);
        return value;
    }

private:
    std::optional<double> inCell(const CellReference& reference)
    {
        const auto kept = [&](const auto& object) { return m_connection.keptUntilClosed(m_source, object); };
        const css::uno::Reference<css::sheet::XSpreadsheets> sheets = kept(present(m_source->getSheets()));
        // A reference that names no sheet means the sheet the rules stand on.
        const rtl::OUString name = reference.sheet.isEmpty() ? m_sheetName : toUno(reference.sheet);
        // getByName() throws for an unknown name, which would end the work on the remaining rules.
        // Asking first costs just this one threshold its value.
        if (!sheets->hasByName(name))
            return std::nullopt;
        return numberIn(kept(css::uno::Reference<css::sheet::XSpreadsheet>(
            kept(sheets->getByName(name)), css::uno::UNO_QUERY_THROW)
                                 ->getCellByPosition(reference.column, reference.row)));
    }

    std::optional<double> workedOut(const QString& formula)
    {
        // Failing to evaluate one formula must not stop the others, so it becomes an empty result.
        // A lost office is passed on, as nothing more can be read from it.
        try {
            return m_scratch.evaluate(formula);
        } catch (const css::lang::DisposedException&) {
            throw;
        } catch (const css::uno::Exception&) {
            // A formula the parser does not take has no value to keep.
            return std::nullopt;
        }
    }

    OfficeConnection& m_connection;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_source;
    rtl::OUString m_sheetName;
    Syntax m_syntax;
    // Lives as long as this object, so one scratch document serves all the formulas of a sheet.
    Scratch m_scratch;
    QHash<QString, std::optional<double>> m_values;
};

/// An icon set or data bar of the imported copy, with its thresholds.
struct CopiedRule
{
    Kind kind;
    // Several rules can share one format; keepMatchedValues() relies on that to compute its ranges
    // once.
    css::uno::Reference<css::beans::XPropertySet> format;
    // Icon set and data bar entries have different interfaces, so they are held by their common
    // base and queried again according to kind.
    QList<css::uno::Reference<css::uno::XInterface>> thresholds;
    // Runs parallel to thresholds: the flag at i tells whether threshold i was a formula when it
    // was collected.
    QList<bool> formulas;
};

// The result is compared as text with the ranges of the file's rules, so it has to come from
// rangesKey(). Without ranges it is empty.
QString rangesOf(const css::uno::Reference<css::beans::XPropertySet>& format)
{
    const css::uno::Reference<css::sheet::XSheetCellRanges> ranges(
        format->getPropertyValue(rtl::OUString("Range")), css::uno::UNO_QUERY);
    if (!ranges.is())
        return {};
    QList<ThresholdRules::Bounds> bounds;
    // The sheet index is left out: the copy stands at another position than its original, and the
    // key must not depend on that.
    for (const css::table::CellRangeAddress& range : ranges->getRangeAddresses())
        bounds.append({ range.StartColumn, range.StartRow, range.EndColumn, range.EndRow });
    return ThresholdRules::rangesKey(bounds);
}

/// The icon sets and data bars of a sheet, in the order of its formats and their entries.
QList<CopiedRule> copiedRules(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document,
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet)
{
    // The order of this list matters, as keepMatchedValues() counts rules in it to find their
    // counterparts in the file.
    QList<CopiedRule> rules;
    for (const ThresholdValues::Scale& scale : ThresholdValues::scales(connection, document, sheet)) {
        if (!scale.entry.is())
            continue;
        CopiedRule rule { scale.dataBar ? Kind::DataBar : Kind::IconSet, scale.format, {}, {} };
        if (!scale.dataBar) {
            css::uno::Sequence<css::uno::Reference<css::sheet::XIconSetEntry>> entries;
            scale.entry->getPropertyValue(rtl::OUString("IconSetEntries")) >>= entries;
            for (const auto& threshold : entries) {
                // The two lists are appended to in step, so index i means the same threshold in
                // both.
                rule.thresholds.append(connection.keptUntilClosed(document, threshold));
                rule.formulas.append(threshold->getType() == css::sheet::IconSetFormatEntry::ICONSET_FORMULA);
            }
        } else {
            css::uno::Sequence<css::uno::Reference<css::sheet::XDataBarEntry>> entries;
            scale.entry->getPropertyValue(rtl::OUString("DataBarEntries")) >>= entries;
            for (const auto& threshold : entries) {
                rule.thresholds.append(connection.keptUntilClosed(document, threshold));
                rule.formulas.append(threshold->getType() == css::sheet::DataBarEntryType::DATABAR_FORMULA);
            }
        }
        rules.append(rule);
    }
    return rules;
}

/// Whether the copy's thresholds are the file's rule's, constants and formulas alike: the rule matched is
/// the one copied. The first threshold of an icon set is its lowest, whatever the file says.
bool sameThresholds(const CopiedRule& copied, const Rule& rule)
{
    // Comes first because the loop below, and keepRuleValues() after it, use one index for both
    // lists.
    if (copied.thresholds.size() != rule.thresholds.size())
        return false;
    for (qsizetype i = 1; i < copied.thresholds.size(); ++i) {
        const Threshold& threshold = rule.thresholds[i];
        // A formula on one side and a constant on the other means that the pairing by order has
        // slipped.
        if (copied.formulas[i] != !threshold.formula.isEmpty())
            return false;
        // Formulas are compared just by their presence, not by their text. A threshold without a
        // constant in the file has nothing to compare.
        if (copied.formulas[i] || threshold.constant.isEmpty())
            continue;
        const rtl::OUString shown = copied.kind == Kind::IconSet
            ? css::uno::Reference<css::sheet::XIconSetEntry>(copied.thresholds[i], css::uno::UNO_QUERY_THROW)
                  ->getFormula()
            : css::uno::Reference<css::sheet::XDataBarEntry>(copied.thresholds[i], css::uno::UNO_QUERY_THROW)
                  ->getFormula();
        bool number = false;
        const double value = toQt(shown).toDouble(&number);
        // Compared as numbers, so "33" equals "33.0". qFuzzyCompare works relative to the size of
        // its arguments and is useless next to zero; adding 1 to both sides makes 0 and 1e-15
        // count as equal.
        if (!number || !qFuzzyCompare(1 + value, 1 + threshold.constant.toDouble()))
            return false;
    }
    return true;
}

/// The file's rule a rule of the copy was copied from: the @p ordinal-th of its kind for the same cells.
const Rule* matchOf(const QList<Rule>& rules, Kind kind, const QString& ranges, int ordinal)
{
    int seen = 0;
    for (const Rule& candidate : rules) {
        // The counter moves only for a candidate of the right kind and ranges, because && stops
        // earlier for the others. With two icon sets on the same cells, ordinal 1 passes the first
        // and returns the second. The pointer is good as long as the caller's list is.
        if (candidate.kind == kind && candidate.ranges == ranges && seen++ == ordinal)
            return &candidate;
    }
    return nullptr;
}

/// What keeping the values changed in the copy's rules.
struct Outcome
{
    // Set once a value was really written, so the note names just the kinds that changed.
    bool iconSets = false;
    bool dataBars = false;
    /// No threshold of the rules refers to cells any more.
    bool independent = true;
};

/// Gives each formula threshold of the copied rule the value of its formula in the file's rule.
Outcome keepRuleValues(const CopiedRule& rule, const Rule& match, FormulaValues& values)
{
    Outcome outcome;
    // Requires that sameThresholds() has accepted the pair, which guarantees that match has a
    // threshold at every index used here.
    for (qsizetype i = 0; i < rule.thresholds.size(); ++i) {
        const Threshold& threshold = match.thresholds[i];
        if (!rule.formulas[i])
            continue;
        // Without a type in the file there is no telling whether the number is a percentage, a
        // percentile or a value, so the formula is not evaluated.
        const std::optional<double> value
            = threshold.type == ValueType::None ? std::nullopt : values.of(threshold.formula);
        // The threshold stays a formula, and the loop goes on: the rule's other thresholds still
        // get their values.
        if (!value) {
            outcome.independent = false;
            continue;
        }
        const rtl::OUString text = rtl::OUString::number(*value);
        if (rule.kind == Kind::IconSet) {
            const css::uno::Reference<css::sheet::XIconSetEntry> entry(
                rule.thresholds[i], css::uno::UNO_QUERY_THROW);
            // The type changes from formula to constant before the text is set. Example: a percent
            // threshold whose formula gives 30 becomes ICONSET_PERCENT with the text "30".
            entry->setType(iconSetType(threshold.type));
            entry->setFormula(text);
            outcome.iconSets = true;
        } else {
            const css::uno::Reference<css::sheet::XDataBarEntry> entry(
                rule.thresholds[i], css::uno::UNO_QUERY_THROW);
            entry->setType(dataBarType(threshold.type));
            entry->setFormula(text);
            outcome.dataBars = true;
        }
    }
    return outcome;
}

/// Keeps the values in every rule of the copy that the file's rules match.
Outcome keepMatchedValues(const QList<CopiedRule>& copied, const QList<Rule>& rules, FormulaValues& values)
{
    // The copy keeps the file's icon sets and data bars for each range in the order of their priority.
    QHash<QString, int> taken;
    // Keyed by the address of the format, which is stable here because the rules in copied hold
    // references to their formats.
    QHash<const void*, QString> rangesOfFormat;
    Outcome kept;
    for (const CopiedRule& rule : copied) {
        const void* format = rule.format.get();
        if (!rangesOfFormat.contains(format))
            rangesOfFormat.insert(format, rule.format.is() ? rangesOf(rule.format) : QString());
        const QString ranges = rangesOfFormat.value(format);
        // Icon sets and data bars on the same cells are counted apart. An icon set, a data bar and
        // another icon set on one range get the ordinals 0, 0 and 1.
        const QString key = QString::number(static_cast<int>(rule.kind)) + QLatin1Char('|') + ranges;
        // The count goes up even when the rule is then turned down, so that the next rule on the
        // same cells is still compared with its own counterpart.
        const Rule* match = matchOf(rules, rule.kind, ranges, taken[key]++);
        // Calc shows the first threshold of an icon set as its lowest, formula or not: only the file tells.
        if (!match || !sameThresholds(rule, *match)
            || (rule.kind == Kind::IconSet && !match->thresholds.value(0).formula.isEmpty())) {
            // An unmatched rule counts as dependent even if its thresholds are constants, since
            // nothing confirms what it was copied from.
            kept.independent = false;
            continue;
        }
        const Outcome outcome = keepRuleValues(rule, *match, values);
        kept.iconSets = kept.iconSets || outcome.iconSets;
        kept.dataBars = kept.dataBars || outcome.dataBars;
        // One dependent rule is enough to make the whole sheet dependent, while the two flags
        // above add up across the rules.
        kept.independent = kept.independent && outcome.independent;
    }
    return kept;
}

} // namespace

ThresholdValues::ThresholdValues(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
    css::uno::Reference<css::sheet::XSpreadsheetDocument> target)
    : m_connection(connection)
    , m_life(std::move(life))
    , m_target(std::move(target))
{ }

ThresholdValues::Kept ThresholdValues::keep(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
    const css::uno::Reference<css::sheet::XSpreadsheets2>& target, sal_Int32 index)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    // The sheet is in whatever happens here: only a lost office ends the paste.
    try {
        // Values written before an exception stay in the copy; the result is then a default Kept
        // without a note.
        return keepValues(source, sheetName, target, index);
    } catch (const css::lang::DisposedException&) {
        throw;
    } catch (const css::uno::Exception&) {
        return {};
    }
}

ThresholdValues::Kept ThresholdValues::keepValues(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
    const css::uno::Reference<css::sheet::XSpreadsheets2>& target, sal_Int32 index)
{
    const css::uno::Reference<css::sheet::XSpreadsheet> copy(
        m_connection.keptUntilClosed(m_target,
            css::uno::Reference<css::container::XIndexAccess>(target, css::uno::UNO_QUERY_THROW)
                ->getByIndex(index)),
        css::uno::UNO_QUERY_THROW);
    const QList<CopiedRule> copied = copiedRules(m_connection, m_target, copy);
    // Decided before the file is touched, so a sheet without icon sets and data bars costs no
    // reading of the package.
    if (copied.isEmpty())
        return Kept { .report = std::nullopt, .independent = true };

    const QString path = UnoConvert::documentPath(source);
    const OfficeConnection::Session session = m_connection.session();
    // The references held here belong to the office of m_life. A session with another life is a
    // different office, in which they mean nothing.
    if (session.life != m_life)
        throw OfficeLost(OfficeConnection::lostMessage());
    const FileRules file = fileRules(session.context, path, toQt(sheetName));
    // Without the file's rules no value can be worked out, so the copy's thresholds stay as they
    // are.
    if (file.rules.isEmpty())
        return {};

    FormulaValues values(m_connection, m_life, source, sheetName, file.syntax);
    // The names are bound by position, so they depend on the order in which Outcome declares its
    // fields.
    const auto [iconSets, dataBars, independent] = keepMatchedValues(copied, file.rules, values);
    // Nothing was written, so there is nothing to report. independent can still be either: true
    // when the matched rules hold constants, false when a formula had no value.
    if (!iconSets && !dataBars)
        return Kept { std::nullopt, independent };
    const QString kinds = iconSets && dataBars ? QStringLiteral("icon set and data bar")
        : iconSets                             ? QStringLiteral("icon set")
                                               : QStringLiteral("data bar");
    return Kept {
        SheetNote {
            QStringLiteral("The %1 thresholds that refer to cells were kept as their values").arg(kinds),
            path, toQt(sheetName) },
        independent
    };
}

QList<ThresholdValues::Scale> ThresholdValues::scales(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document,
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const auto kept = [&](const auto& object) { return connection.keptUntilClosed(document, object); };
    QList<Scale> found;
    const css::uno::Reference<css::sheet::XConditionalFormats> formats(
        kept(css::uno::Reference<css::beans::XPropertySet>(sheet, css::uno::UNO_QUERY_THROW)
                 ->getPropertyValue(rtl::OUString("ConditionalFormats"))),
        css::uno::UNO_QUERY);
    // A sheet that does not offer its conditional formats is treated like one that has none.
    if (!formats.is())
        return found;
    for (const css::uno::Reference<css::sheet::XConditionalFormat>& format :
        formats->getConditionalFormats()) {
        if (!format.is())
            continue;
        // Called for its effect alone; format is already at hand, and the result is not needed.
        kept(format);
        for (sal_Int32 i = 0, count = format->getCount(); i < count; ++i) {
            const css::uno::Reference<css::sheet::XConditionEntry> entry(
                kept(format->getByIndex(i)), css::uno::UNO_QUERY);
            if (!entry.is())
                continue;
            const sal_Int32 type = entry->getType();
            // A format can hold entries of other kinds, such as plain conditions or color scales,
            // and these are passed over.
            if (type != css::sheet::ConditionEntryType::ICONSET
                && type != css::sheet::ConditionEntryType::DATABAR)
                continue;
            // The entry's property set is queried without a throw and may be empty, so callers
            // have to check it, as copiedRules() does.
            found.append(Scale { css::uno::Reference<css::beans::XPropertySet>(format, css::uno::UNO_QUERY),
                css::uno::Reference<css::beans::XPropertySet>(entry, css::uno::UNO_QUERY),
                type == css::sheet::ConditionEntryType::DATABAR });
        }
    }
    return found;
}
