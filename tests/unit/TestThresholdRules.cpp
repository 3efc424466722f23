/*
 * Feeds cell references, formulas and small XML documents to the ThresholdRules functions and
 * compares what they read with expected values. The slots go from the parts to the whole: single
 * cells, lists of ranges and single thresholds, then excelRules and openDocumentRules, whose
 * results combine ranges with thresholds. Both formats must end in the same form, with cells
 * counted from 0 and ranges spelled as one key. Whole rules are compared as lines of text made by
 * described. The last slots take a formula's text further, to a single cell reference or to
 * another notation.
 */
#include "import/ThresholdRules.h"

#include <QtTest>

using ThresholdRules::Kind;
using ThresholdRules::Rule;
using ThresholdRules::Syntax;
using ThresholdRules::Threshold;
using ThresholdRules::ValueType;

// The test tables have columns of these two enums, and addColumn needs their types known to the
// meta-type system. Kind is in no table and so needs no declaration.
Q_DECLARE_METATYPE(ThresholdRules::Syntax)
Q_DECLARE_METATYPE(ThresholdRules::ValueType)

// What a workbook's file says of its icon sets and data bars decides which thresholds of the office's copy
// become values and which value each gets: a rule read wrongly keeps a wrong number in the merged sheet.
class TestThresholdRules : public QObject
{
    Q_OBJECT

private:
    // Decodes as UTF-8, so that a row with a letter such as Ä reaches the function as that one
    // character.
    static QString u(const char* text) { return QString::fromUtf8(text); }

    /// A rule in one line: "icon 1,0:1,9 [percent:0 percent=$B$1 number:67]".
    static QString described(const Rule& rule)
    {
        QStringList thresholds;
        for (const Threshold& threshold : rule.thresholds) {
            // Whatever is not one of the three scales prints as none, including the lowest and
            // highest value.
            const char* type = threshold.type == ValueType::Number ? "number"
                : threshold.type == ValueType::Percent             ? "percent"
                : threshold.type == ValueType::Percentile          ? "percentile"
                                                                   : "none";
            // A colon marks a constant, an equals sign a formula; the sign is added here and is
            // not part of the formula. With neither set, only the colon remains, as in "none:". A
            // constant beside a formula would not show.
            thresholds << QString::fromLatin1(type)
                    + (threshold.formula.isEmpty() ? QLatin1Char(':') + threshold.constant
                                                   : QLatin1Char('=') + threshold.formula);
        }
        // Passing all three strings to one arg call fills the places in a single pass, so a
        // percent sign followed by a digit inside a formula is not taken for a place.
        return QStringLiteral("%1 %2 [%3]")
            .arg(rule.kind == Kind::IconSet ? QStringLiteral("icon") : QStringLiteral("bar"), rule.ranges,
                thresholds.join(QLatin1Char(' ')));
    }
    // Keeps the order of the rules, so comparing the lists also checks the order in which they
    // were returned.
    static QStringList described(const QList<Rule>& rules)
    {
        QStringList lines;
        for (const Rule& rule : rules)
            lines << described(rule);
        return lines;
    }
    static QStringList texts(std::initializer_list<const char*> list)
    {
        QStringList result;
        for (const char* text : list)
            result << QString::fromUtf8(text);
        return result;
    }

    // Wraps a fragment in a root element that declares the x14 and xm prefixes. Without the
    // declarations, the extension's elements in the rows would not be valid namespaced XML.
    static QByteArray worksheet(const QByteArray& body)
    {
        return QByteArrayLiteral(
                   "<?xml version=\"1.0\"?><worksheet "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                   "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">")
            + body + QByteArrayLiteral("</worksheet>");
    }

    // Does the same for an OpenDocument spreadsheet. The calcext name runs over two adjacent
    // literals, which the compiler joins into one, so neither half may gain a space.
    static QByteArray content(const QByteArray& tables)
    {
        return QByteArrayLiteral("<?xml version=\"1.0\"?><office:document-content "
                                 "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                 "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                 "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:"
                                 "xmlns:calcext:1.0\"><office:body><office:spreadsheet>")
            + tables + QByteArrayLiteral("</office:spreadsheet></office:body></office:document-content>");
    }

private slots:
    // Column and row are expected from 0. In rows that must not be found they are mere fillers, as
    // the test compares them only when a cell is expected.
    void cellOf_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("A1") << u("A1") << true << 0 << 0;
        // AB is 1*26 + 2 = 28, so column 27 counted from 0; row 12 becomes 11. The dollar signs
        // have no effect on the result.
        QTest::newRow("absolute") << u("$AB$12") << true << 27 << 11;
        QTest::newRow("lower case") << u("b3") << true << 1 << 2;
        QTest::newRow("the last cell of a sheet") << u("XFD1048576") << true << 16383 << 1048575;
        // Rows are written from 1, so row 0 is refused and does not become -1.
        QTest::newRow("row 0") << u("A0") << false << 0 << 0;
        // The limits are on length: XFD has three letters and 1048576 seven digits, and one more
        // of either is refused.
        QTest::newRow("four letters") << u("AAAA1") << false << 0 << 0;
        QTest::newRow("eight digits") << u("A12345678") << false << 0 << 0;
        QTest::newRow("digits first") << u("1A") << false << 0 << 0;
        // Nothing around the reference is skipped here: a space or a sheet name has to be taken
        // off before the call.
        QTest::newRow("a space before") << u(" A1") << false << 0 << 0;
        QTest::newRow("a sheet before") << u("Sheet1!A1") << false << 0 << 0;
        QTest::newRow("non-ASCII letters") << u("ÄB1") << false << 0 << 0;
        QTest::newRow("empty") << QString() << false << 0 << 0;
    }

    void cellOf()
    {
        QFETCH(QString, reference);
        QFETCH(bool, found);
        QFETCH(int, column);
        QFETCH(int, row);
        const auto cell = ThresholdRules::cellOf(reference);
        // A failed QCOMPARE leaves the slot at once, so the optional is read below only when it
        // holds a cell.
        QCOMPARE(cell.has_value(), found);
        if (found)
            QCOMPARE(*cell, std::make_pair(column, row));
    }

    // A key lists each range as left,top:right,bottom, counted from 0 and separated by spaces. A
    // single cell is a range with equal ends: B1 gives 1,0:1,0. An empty key means that the text
    // could not be read.
    void rangesOf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Syntax>("syntax");
        QTest::addColumn<QString>("key");
        QTest::newRow("one cell") << u("$B$1") << Syntax::Excel << u("1,0:1,0");
        QTest::newRow("a cell and a range") << u("B1 D2:E5") << Syntax::Excel << u("1,0:1,0 3,1:4,4");
        // The ranges are sorted, so the same cells listed in another order give the same key and
        // two rules can be matched by comparing strings.
        QTest::newRow("any order spells the same") << u("D2:E5 B1") << Syntax::Excel << u("1,0:1,0 3,1:4,4");
        QTest::newRow("OpenDocument names the sheet")
            << u("S.D2:S.E5 S.B1:S.B1") << Syntax::OpenDocument << u("1,0:1,0 3,1:4,4");
        // Inside quotes neither the dot ends the sheet's name nor the space ends the range, so the
        // text cannot simply be split at these characters.
        QTest::newRow("OpenDocument, a quoted sheet with dots and spaces")
            << u("'My. Sheet'.A1:'My. Sheet'.B2") << Syntax::OpenDocument << u("0,0:1,1");
        QTest::newRow("three ends") << u("A1:B2:C3") << Syntax::Excel << QString();
        // One bad part empties the whole key. Keeping A1 alone would give the key of a rule on
        // fewer cells.
        QTest::newRow("a part that is no cell") << u("A1 Sheet") << Syntax::Excel << QString();
        // The sheet before the dot is accepted only with the OpenDocument syntax, so the caller
        // has to pass the right one.
        QTest::newRow("a sheet in Excel's list") << u("S.A1") << Syntax::Excel << QString();
        QTest::newRow("empty") << QString() << Syntax::Excel << QString();
    }

    void rangesOf()
    {
        QFETCH(QString, text);
        QFETCH(Syntax, syntax);
        QFETCH(QString, key);
        QCOMPARE(ThresholdRules::rangesOf(text, syntax), key);
    }

    // Bounds are left, top, right and bottom, so D2:E5 is 3, 1, 4, 4. They are given in the
    // opposite order to the text, which makes the test fail unless both functions sort alike.
    void rangesKeyMatchesTheFilesSpelling()
    {
        // The office's ranges come as bounds: the key they make must be the one the file's text makes.
        QCOMPARE(ThresholdRules::rangesKey({ { 3, 1, 4, 4 }, { 1, 0, 1, 0 } }),
            ThresholdRules::rangesOf(u("B1 D2:E5"), Syntax::Excel));
    }

    // A value ends up in one of two fields: text that reads as a number in constant, other text in
    // formula. The remaining field stays empty, and both do when there is no value.
    void threshold_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<ValueType>("kept");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("constant");
        QTest::newRow("a number") << u("num") << u("5") << ValueType::Number << QString() << u("5");
        QTest::newRow("OpenDocument's number")
            << u("number") << u("2.5") << ValueType::Number << QString() << u("2.5");
        // The leading equals sign is dropped, so formulas written with and without it compare
        // equal.
        QTest::newRow("a percent referring to a cell")
            << u("percent") << u("=$B$1") << ValueType::Percent << u("$B$1") << QString();
        QTest::newRow("a percentile, spaces around")
            << u("percentile") << u(" 90 ") << ValueType::Percentile << QString() << u("90");
        // There is no type of its own for formulas: the result counts as a plain number on the
        // scale, not as a percent or percentile.
        QTest::newRow("a formula keeps a number")
            << u("formula") << u("SUM(A1:A3)/2") << ValueType::Number << u("SUM(A1:A3)/2") << QString();
        QTest::newRow("the lowest takes no value")
            << u("min") << QString() << ValueType::None << QString() << QString();
        // An unknown type is not refused; it becomes None and its formula is still read.
        QTest::newRow("an unknown type")
            << u("autoMax") << u("=A1") << ValueType::None << u("A1") << QString();
    }

    void threshold()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(ValueType, kept);
        QFETCH(QString, formula);
        QFETCH(QString, constant);
        const Threshold read = ThresholdRules::threshold(type, value);
        QCOMPARE(read.type, kept);
        QCOMPARE(read.formula, formula);
        QCOMPARE(read.constant, constant);
    }

    void excelRules_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("rules");
        // The data bar comes first in the XML but has priority 2, so the icon set with priority 1
        // must lead the result. The second threshold, $A$1, is read as a formula although no
        // equals sign precedes it.
        QTest::newRow("an icon set and a data bar, in the order of priority")
            << worksheet("<conditionalFormatting sqref=\"C1:C9\"><cfRule type=\"dataBar\" priority=\"2\">"
                         "<dataBar><cfvo type=\"min\"/><cfvo type=\"num\" val=\"=$D$1\"/></dataBar></cfRule>"
                         "</conditionalFormatting>"
                         "<conditionalFormatting sqref=\"B1:B10\"><cfRule type=\"iconSet\" priority=\"1\">"
                         "<iconSet><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"$A$1\"/>"
                         "<cfvo type=\"num\" val=\"67\"/></iconSet></cfRule></conditionalFormatting>")
            << texts(
                   { "icon 1,0:1,9 [percent:0 percent=$A$1 number:67]", "bar 2,0:2,8 [none: number=$D$1]" });
        // A color scale has cfvo elements too, so finding them is not enough: the type of the rule
        // around them decides.
        QTest::newRow("other rules are no scales") << worksheet(
            "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\">"
            "<formula>1</formula></cfRule><cfRule type=\"colorScale\" priority=\"2\"><colorScale>"
            "<cfvo type=\"min\"/><cfvo type=\"max\"/></colorScale></cfRule></conditionalFormatting>")
                                                   << QStringList();
        // Here a threshold's value is the text of an xm:f element and not a val attribute, and the
        // cells follow the rule in xm:sqref. The ranges are therefore known only after the rule
        // has been read. E1:E4 G1 gives 4,0:4,3 6,0:6,0.
        QTest::newRow("the extension's icon set, its cells after it")
            << worksheet("<extLst><ext><x14:conditionalFormattings><x14:conditionalFormatting>"
                         "<x14:cfRule type=\"iconSet\" priority=\"3\"><x14:iconSet>"
                         "<x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo>"
                         "<x14:cfvo type=\"num\"><xm:f>'Other sheet'!$B$2</xm:f></x14:cfvo></x14:iconSet>"
                         "</x14:cfRule><xm:sqref>E1:E4 G1</xm:sqref></x14:conditionalFormatting>"
                         "</x14:conditionalFormattings></ext></extLst>")
            << texts({ "icon 4,0:4,3 6,0:6,0 [percent:0 number='Other sheet'!$B$2]" });
        // Both bars cover A1:A3. Reading the extension's one as a rule would list the cells twice,
        // the second time with the threshold 5, so only the worksheet's own bar is expected.
        QTest::newRow("the extension's data bar only adds to the worksheet's") << worksheet(
            "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"dataBar\" priority=\"1\">"
            "<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/></dataBar></cfRule>"
            "</conditionalFormatting><extLst><ext><x14:conditionalFormattings>"
            "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\"><x14:dataBar>"
            "<x14:cfvo type=\"num\"><xm:f>5</xm:f></x14:cfvo></x14:dataBar></x14:cfRule>"
            "<xm:sqref>A1:A3</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings>"
            "</ext></extLst>") << texts({ "bar 0,0:0,2 [none: none:]" });
        // Unreadable input gives an empty list, the same result as a worksheet without such rules,
        // so callers cannot tell the two apart.
        QTest::newRow("XML that breaks off")
            << QByteArrayLiteral("<worksheet><conditionalFormatting sqref=\"A1\"><cfRule type=\"iconSet\">")
            << QStringList();
        QTest::newRow("no XML") << QByteArrayLiteral("PK\x03\x04") << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
    }

    void excelRules()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, rules);
        QCOMPARE(described(ThresholdRules::excelRules(xml)), rules);
    }

    void openDocumentRules_data()
    {
        // One document with a rule on each of two sheets, so every row also shows that the other
        // sheet's rule is left out. The second sheet has a space in its name, which puts quotes
        // into its range address but not into its table:name.
        const QByteArray twoSheets = content(
            "<table:table table:name=\"First\"><calcext:conditional-formats><calcext:conditional-format "
            "calcext:target-range-address=\"First.A1:First.A5\"><calcext:icon-set>"
            "<calcext:formatting-entry calcext:value=\"0\" calcext:type=\"percent\"/>"
            "<calcext:formatting-entry calcext:value=\"of:[.$B$1]\" calcext:type=\"number\"/>"
            "</calcext:icon-set></calcext:conditional-format></calcext:conditional-formats></table:table>"
            "<table:table table:name=\"Second sheet\"><calcext:conditional-formats>"
            "<calcext:conditional-format calcext:target-range-address=\"'Second sheet'.C3:'Second "
            "sheet'.D4\">"
            "<calcext:data-bar><calcext:formatting-entry calcext:value=\"0\" calcext:type=\"auto-minimum\"/>"
            "<calcext:formatting-entry calcext:value=\"of:AVERAGE([.$A$1:.$A$10])\" "
            "calcext:type=\"formula\"/>"
            "</calcext:data-bar></calcext:conditional-format></calcext:conditional-formats></table:table>");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("rules");
        // The of: prefix is removed from the formula, while the brackets around the reference
        // stay. First.A1:First.A5 becomes 0,0:0,4.
        QTest::newRow("the first sheet's")
            << twoSheets << u("First") << texts({ "icon 0,0:0,4 [percent:0 number=[.$B$1]]" });
        // The type auto-minimum maps to none but keeps its value, hence "none:0" and not "none:".
        // A formula entry counts as a number, as it does for Excel.
        QTest::newRow("the second sheet's")
            << twoSheets << u("Second sheet")
            << texts({ "bar 2,2:3,3 [none:0 number=AVERAGE([.$A$1:.$A$10])]" });
        QTest::newRow("a sheet not there") << twoSheets << u("Third") << QStringList();
        // Half of the document is no complete XML, and the answer is an empty list, even for the
        // sheet that comes first.
        QTest::newRow("XML that breaks off")
            << twoSheets.left(twoSheets.size() / 2) << u("First") << QStringList();
        QTest::newRow("empty") << QByteArray() << u("First") << QStringList();
    }

    void openDocumentRules()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, sheet);
        QFETCH(QStringList, rules);
        QCOMPARE(described(ThresholdRules::openDocumentRules(xml, sheet)), rules);
    }

    // Succeeds only when the whole formula is one reference to one cell. An empty sheet name means
    // that the formula names none, so the cell belongs to the worksheet of the rule.
    void plainReference_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<Syntax>("syntax");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("Excel, the worksheet's cell")
            << u("$A$1") << Syntax::Excel << true << QString() << 0 << 0;
        QTest::newRow("Excel, another sheet")
            << u("Sheet2!C3") << Syntax::Excel << true << u("Sheet2") << 2 << 2;
        QTest::newRow("Excel, a quoted sheet")
            << u("'Other sheet'!$B$2") << Syntax::Excel << true << u("Other sheet") << 1 << 1;
        // Within a quoted name a doubled quote stands for one, so 'It''s' is read as It's and the
        // name does not end at the second quote.
        QTest::newRow("Excel, a quote in the sheet's name")
            << u("'It''s'!D4") << Syntax::Excel << true << u("It's") << 3 << 3;
        // Spaces around the formula are skipped here, while cellOf refuses them.
        QTest::newRow("Excel, spaces around") << u(" B2 ") << Syntax::Excel << true << QString() << 1 << 1;
        QTest::newRow("Excel, a range") << u("A1:B2") << Syntax::Excel << false << QString() << 0 << 0;
        QTest::newRow("Excel, a function") << u("SUM(A1)") << Syntax::Excel << false << QString() << 0 << 0;
        // Letters without a row number are no cell, so a defined name is left alone.
        QTest::newRow("Excel, a name") << u("Threshold") << Syntax::Excel << false << QString() << 0 << 0;
        QTest::newRow("Excel, row 0") << u("A0") << Syntax::Excel << false << QString() << 0 << 0;
        QTest::newRow("OpenDocument, the worksheet's cell")
            << u("[.$A$1]") << Syntax::OpenDocument << true << QString() << 0 << 0;
        QTest::newRow("OpenDocument, another sheet")
            << u("[Sheet2.C3]") << Syntax::OpenDocument << true << u("Sheet2") << 2 << 2;
        // The dollar sign before the sheet only marks it as absolute and must not become part of
        // the name.
        QTest::newRow("OpenDocument, an absolute quoted sheet")
            << u("[$'Other sheet'.B2]") << Syntax::OpenDocument << true << u("Other sheet") << 1 << 1;
        QTest::newRow("OpenDocument, a range")
            << u("[.A1:.B2]") << Syntax::OpenDocument << false << QString() << 0 << 0;
        // The syntax is not guessed from the text: without brackets this is no OpenDocument
        // reference, though the same text is found as Excel.
        QTest::newRow("Excel's notation in OpenDocument")
            << u("Sheet2!C3") << Syntax::OpenDocument << false << QString() << 0 << 0;
        QTest::newRow("empty") << QString() << Syntax::Excel << false << QString() << 0 << 0;
    }

    void plainReference()
    {
        QFETCH(QString, formula);
        QFETCH(Syntax, syntax);
        QFETCH(bool, found);
        QFETCH(QString, sheet);
        QFETCH(int, column);
        QFETCH(int, row);
        const auto reference = ThresholdRules::plainReference(formula, syntax);
        QCOMPARE(reference.has_value(), found);
        // Compared as a whole, so sheet, column and row must all match. The parentheses keep the
        // commas between the braces from being read as further macro arguments.
        if (found)
            QCOMPARE(*reference, (ThresholdRules::CellReference { sheet, column, row }));
    }

    void apiFormula_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("converted");
        // The brackets go, and so does the dot before each end of the range, because no sheet's
        // name stands in front of it.
        QTest::newRow("a range of the sheet") << u("AVERAGE([.$A$1:.$A$10])") << u("AVERAGE($A$1:$A$10)");
        QTest::newRow("cells of the sheet") << u("[.A1]+[.B2]*2") << u("A1+B2*2");
        // With a sheet named, its dot has to stay, as it separates the sheet from the cell.
        QTest::newRow("another sheet's cell") << u("[$Sheet2.B1]") << u("$Sheet2.B1");
        // Brackets inside the quoted name belong to it, so the first closing bracket does not end
        // the reference. The second end of the range has no sheet and loses its dot.
        QTest::newRow("a quoted sheet with brackets") << u("[$'Q[1]'.A1:.A3]") << u("$'Q[1]'.A1:A3");
        // Text in double quotes is copied unchanged; converting it would alter the string and with
        // it the result of LEN.
        QTest::newRow("brackets in a text") << u("LEN(\"[.A1]\")") << u("LEN(\"[.A1]\")");
        QTest::newRow("no references") << u("1+2") << u("1+2");
        QTest::newRow("empty") << QString() << QString();
    }

    void apiFormula()
    {
        QFETCH(QString, formula);
        QFETCH(QString, converted);
        QCOMPARE(ThresholdRules::apiFormula(formula), converted);
    }
};

// A console application is enough, since the functions under test take only text and bytes.
QTEST_GUILESS_MAIN(TestThresholdRules)
#include "TestThresholdRules.moc"
