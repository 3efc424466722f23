/*
 * Checks the planning that stacks several worksheets under one header, using hand-written headers
 * and row counts instead of workbooks. Each slot ending in _data fills a table, and Qt Test runs
 * the slot of the same name once per row, so a new case is usually just a new row.
 * StackLayout::columns makes the column plan, and the tests of lacking, shared and limitColumns
 * work on its result. Plans are compared as one line of text, which keeps a failure readable. Row
 * blocks, grouping and sheet names are tested apart from the columns.
 */
#include "batch/StackLayout.h"

#include <QtTest>

using StackLayout::ColumnRun;
using StackLayout::Group;
using StackLayout::Input;
using StackLayout::RowBlock;

// Test tables hold their cells as QVariant, and addColumn needs each type known to the meta-type
// system. The macro must stand at global scope, outside the unnamed namespaces.
Q_DECLARE_METATYPE(QList<Input>)
Q_DECLARE_METATYPE(QList<QList<ColumnRun>>)
Q_DECLARE_METATYPE(QList<RowBlock>)
Q_DECLARE_METATYPE(QList<Group>)

namespace {

/// Each group's name and the sheets it fills.
using GroupSheets = QList<std::pair<QString, int>>;

} // namespace

// The alias is needed because the comma in std::pair<QString, int> would split the macro's single
// argument in two.
Q_DECLARE_METATYPE(GroupSheets)

namespace {

/// A worksheet whose every header column holds data.
Input filled(const QStringList& headers)
{
    // One flag per header. In the rows below a flag decides only about columns without header
    // text, so such cases build their Input by hand.
    return Input { headers, QList<bool>(headers.size(), true) };
}

// Spells a plan as text: input 0, output 1, count 3 becomes 0>1x3. An input without runs still
// adds an empty string, so its place between the separators stays visible.
QString describe(const QList<QList<ColumnRun>>& runs)
{
    QStringList inputs;
    for (const QList<ColumnRun>& input : runs) {
        QStringList parts;
        for (const ColumnRun& run : input)
            parts << QStringLiteral("%1>%2x%3").arg(run.input).arg(run.output).arg(run.count);
        inputs << parts.join(QLatin1Char(' '));
    }
    return inputs.join(QStringLiteral(" | "));
}

} // namespace

// Stacking worksheets under one header: which output column each input column goes to, and where rows go.
class TestStackLayout : public QObject
{
    Q_OBJECT

private slots:
    // Output 0 is the added Source column, so the worksheets' own columns start at output 1. A run
    // joins neighbouring input columns whose outputs also rise by one; any other step starts a new
    // run.
    void columns_data()
    {
        QTest::addColumn<QList<Input>>("inputs");
        QTest::addColumn<QStringList>("names");
        // Each input's runs as "input>output x count", inputs separated by " | ".
        QTest::addColumn<QString>("runs");

        const auto list = [](std::initializer_list<const char*> texts) {
            QStringList result;
            for (const char* text : texts)
                result << QString::fromUtf8(text);
            return result;
        };

        QTest::newRow("same columns")
            << QList<Input> { filled(list({ "Date", "Amount" })), filled(list({ "Date", "Amount" })) }
            << list({ "Source", "Date", "Amount" }) << QStringLiteral("0>1x2 | 0>1x2");
        // The second worksheet's columns go to outputs 3, 2 and 1. They fall instead of rising, so
        // each needs its own run.
        QTest::newRow("reordered, case and spaces ignored, the first text names") << QList<Input> {
            filled(list({ "Date", "Amount", "Note" })), filled(list({ " NOTE ", "amount", "date" }))
        } << list({ "Source", "Date", "Amount", "Note" }) << QStringLiteral("0>1x3 | 0>3x1 1>2x1 2>1x1");
        // C goes to the existing output 3, D and E to the new outputs 4 and 5. The three are
        // neighbours on both sides and form the single run 1>3x3.
        QTest::newRow("missing and extra columns")
            << QList<Input> { filled(list({ "A", "B", "C" })), filled(list({ "A", "C", "D", "E" })) }
            << list({ "Source", "A", "B", "C", "D", "E" }) << QStringLiteral("0>1x3 | 0>1x1 1>3x3");
        // The second worksheet's X columns go to outputs 1, 3 and 4. The third X has no partner in
        // the first worksheet, so it gets a new output at the end.
        QTest::newRow("duplicate headers: the n-th under the n-th of its text")
            << QList<Input> { filled(list({ "X", "Y", "X" })), filled(list({ "X", "X", "X", "Y" })) }
            << list({ "Source", "X", "Y", "X", "X" }) << QStringLiteral("0>1x3 | 0>1x1 1>3x2 3>2x1");
        // Output 0 already uses the name Source, so a worksheet's first Source header counts as
        // the second of that text, and SOURCE beside it as the third.
        QTest::newRow("a Source header goes under Source 2")
            << QList<Input> { filled(list({ "Source", "Value" })),
                   filled(list({ "Value", "source", "SOURCE" })) }
            << list({ "Source", "Source 2", "Value", "Source 3" })
            << QStringLiteral("0>1x2 | 0>2x1 1>1x1 2>3x1");
        // Six flags for four headers: data may reach further right than the header row. Columns 1
        // and 4 hold nothing and drop out, which breaks the runs. The second worksheet's real
        // header Column C matches the made-up name and shares its output 2.
        QTest::newRow("empty header: over data named by its letter, over nothing left out")
            << QList<Input> { Input { list({ "Name", "", "  ", "Total" }),
                                  { true, false, true, true, false, true } },
                   Input { list({ "", "", "Column C" }), { false, false, true } } }
            << list({ "Source", "Name", "Column C", "Total", "Column F" })
            << QStringLiteral("0>1x1 2>2x2 5>4x1 | 2>2x1");
        // No flags at all means no data, yet both columns keep their outputs, because header text
        // alone is enough.
        QTest::newRow("header only: its headers, as any other")
            << QList<Input> { filled(list({ "A" })), Input { list({ "B", "A" }), {} } }
            << list({ "Source", "A", "B" }) << QStringLiteral("0>1x1 | 0>2x1 1>1x1");
        // White space is folded for matching only. The output name is the first text merely
        // trimmed, so Unit price keeps its two spaces and Net Amount its tab.
        QTest::newRow("runs of white space as one, no-break spaces too, case ignored")
            << QList<Input> { filled(list({ "Unit  price", "Sold\u00a0on", " Net\tAmount " })),
                   filled(list({ "unit price", "SOLD ON", "net \u00a0 amount", "Net Amount2" })) }
            << list({ "Source", "Unit  price", "Sold\u00a0on", "Net\tAmount", "Net Amount2" })
            << QStringLiteral("0>1x3 | 0>1x4");
        QTest::newRow("white space inside a word still tells apart")
            << QList<Input> { filled(list({ "Netamount" })), filled(list({ "Net amount" })) }
            << list({ "Source", "Netamount", "Net amount" }) << QStringLiteral("0>1x1 | 0>2x1");
        QTest::newRow("an empty worksheet adds nothing")
            << QList<Input> { Input {}, filled(list({ "A" })) } << list({ "Source", "A" })
            << QStringLiteral(" | 0>1x1");
    }

    void columns()
    {
        QFETCH(QList<Input>, inputs);
        const StackLayout::Columns result = StackLayout::columns(inputs);
        QTEST(result.names, "names");
        // The text cannot show this: no inputs and a single input without runs both read as an
        // empty string.
        QCOMPARE(result.runs.size(), inputs.size());
        QTEST(describe(result.runs), "runs");
    }

    // What each input lacks of the output columns, and how many of its columns it shares with others.
    void lackingAndShared_data()
    {
        QTest::addColumn<QList<Input>>("inputs");
        // Each input's lacking output columns, as their names, inputs separated by " | ".
        QTest::addColumn<QString>("lacking");
        QTest::addColumn<QList<int>>("shared");
        const auto list = [](std::initializer_list<const char*> texts) {
            QStringList result;
            for (const char* text : texts)
                result << QString::fromUtf8(text);
            return result;
        };
        QTest::newRow("same columns")
            << QList<Input> { filled(list({ "A", "B" })), filled(list({ "b", "a" })) }
            << QStringLiteral(" | ") << QList<int> { 2, 2 };
        QTest::newRow("one extra, one missing")
            << QList<Input> { filled(list({ "A", "B", "C" })), filled(list({ "A", "C", "D" })) }
            << QStringLiteral("D | B") << QList<int> { 2, 2 };
        // The outputs after Source are A, B, X, Y and Z. The third worksheet has four columns but
        // only A is also fed by another, so it counts 1.
        QTest::newRow("a different table") << QList<Input> { filled(list({ "A", "B" })),
            filled(list({ "A", "B" })), filled(list({ "X", "Y", "Z", "A" })) }
                                           << QStringLiteral("X Y Z | X Y Z | B") << QList<int> { 2, 2, 1 };
        QTest::newRow("duplicates: the second of a text is shared only where another has two")
            << QList<Input> { filled(list({ "A", "A" })), filled(list({ "A" })) } << QStringLiteral(" | A")
            << QList<int> { 1, 1 };
        // Sharing needs a second worksheet feeding the same output, so this counts 0 and not 2.
        QTest::newRow("alone: nothing shared")
            << QList<Input> { filled(list({ "A", "B" })) } << QString() << QList<int> { 0 };
        // Source is not reported as lacking, even for a worksheet without columns.
        QTest::newRow("an empty worksheet lacks everything") << QList<Input> { Input {},
            filled(list({ "A" })) } << QStringLiteral("A | ") << QList<int> { 0, 0 };
    }

    void lackingAndShared()
    {
        QFETCH(QList<Input>, inputs);
        QFETCH(QList<int>, shared);
        const StackLayout::Columns columns = StackLayout::columns(inputs);
        QStringList lacking;
        QList<int> sharedCounts;
        for (int input = 0; input < inputs.size(); ++input) {
            QStringList names;
            // The numbers returned count Source as 0, so they index names directly.
            for (const int output : StackLayout::lacking(columns, input))
                names << columns.names[output];
            lacking << names.join(QLatin1Char(' '));
            sharedCounts << StackLayout::shared(columns, input);
        }
        QTEST(lacking.join(QStringLiteral(" | ")), "lacking");
        QCOMPARE(sharedCounts, shared);
    }

    void limitColumns()
    {
        StackLayout::Columns columns = StackLayout::columns(
            { filled({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }),
                filled({ QStringLiteral("C"), QStringLiteral("D") }) });
        // The limit includes Source, so 3 leaves only A and B. The call returns the dropped names
        // and shortens the plan in place. The extra parentheses keep the commas of the braces from
        // splitting the macro's arguments.
        QCOMPARE(StackLayout::limitColumns(columns, 3),
            (QStringList { QStringLiteral("C"), QStringLiteral("D") }));
        QCOMPARE(columns.names,
            (QStringList { QStringLiteral("Source"), QStringLiteral("A"), QStringLiteral("B") }));
        // The first worksheet's run shrinks from 0>1x3 to 0>1x2. The second's, 0>3x2, lies wholly
        // beyond the limit and goes, but its empty entry stays.
        QCOMPARE(describe(columns.runs), QStringLiteral("0>1x2 | "));
        QVERIFY(StackLayout::limitColumns(columns, 3).isEmpty());
    }

    // Columns count from 0, and the letters have no zero digit, so AA follows Z. XFD is 24*676 +
    // 6*26 + 4 = 16384, less one.
    void columnLetters_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("letters");
        QTest::newRow("A") << 0 << QStringLiteral("A");
        QTest::newRow("Z") << 25 << QStringLiteral("Z");
        QTest::newRow("AA") << 26 << QStringLiteral("AA");
        QTest::newRow("AZ") << 51 << QStringLiteral("AZ");
        QTest::newRow("ZZ") << 701 << QStringLiteral("ZZ");
        QTest::newRow("XFD") << 16383 << QStringLiteral("XFD");
    }

    void columnLetters()
    {
        QFETCH(int, column);
        QTEST(StackLayout::columnLetters(column), "letters");
    }

    // A block reads: input, sheet, first row in that sheet, first data row of the input, number of
    // rows. Row 0 of each sheet belongs to the header.
    void rows_data()
    {
        QTest::addColumn<QList<int>>("dataRows");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<RowBlock>>("blocks");
        // Input 1 has no rows and gets no block; input 2 starts at row 1 + 3 = 4.
        QTest::newRow("one after another below the header")
            << QList<int> { 3, 0, 2 } << 1048576 << QList<RowBlock> { { 0, 0, 1, 0, 3 }, { 2, 0, 4, 0, 2 } };
        // The limit counts the header, so 5 leaves four data rows. Input 1 puts one row at row 4,
        // and its other three open sheet 1, read from data row 1 on.
        QTest::newRow("a full sheet continues in the next, the input split") << QList<int> { 3,
            4 } << 5 << QList<RowBlock> { { 0, 0, 1, 0, 3 }, { 1, 0, 4, 0, 1 }, { 1, 1, 1, 1, 3 } };
        // No block of zero rows is left at the end of the full sheet.
        QTest::newRow("exactly full: the next input starts a new sheet")
            << QList<int> { 4, 1 } << 5 << QList<RowBlock> { { 0, 0, 1, 0, 4 }, { 1, 1, 1, 0, 1 } };
        QTest::newRow("one input over three sheets")
            << QList<int> { 7 } << 4
            << QList<RowBlock> { { 0, 0, 1, 0, 3 }, { 0, 1, 1, 3, 3 }, { 0, 2, 1, 6, 1 } };
    }

    void rows()
    {
        QFETCH(QList<int>, dataRows);
        QFETCH(int, limit);
        QTEST(StackLayout::rows(dataRows, limit), "blocks");
    }

    // The index counts from 0 but the numbers in names start at 2, for the second sheet.
    void sheetNames()
    {
        QCOMPARE(StackLayout::sheetName(0), QStringLiteral("Stacked"));
        QCOMPARE(StackLayout::sheetName(1), QStringLiteral("Stacked2"));
    }

    // A group holds its members' positions in the list, and groups come in the order of their
    // first member.
    void groupsByName_data()
    {
        QTest::addColumn<QStringList>("worksheets");
        QTest::addColumn<QList<Group>>("groups");
        using Groups = QList<Group>;
        QTest::newRow("two months") << QStringList {
            QStringLiteral("Sales"), QStringLiteral("Costs"), QStringLiteral("Costs"), QStringLiteral("sales")
        } << Groups { { QStringLiteral("Sales"), { 0, 3 } }, { QStringLiteral("Costs"), { 1, 2 } } };
        QTest::newRow("trimmed, case ignored, first spelling") << QStringList {
            QStringLiteral(" données "), QStringLiteral("DONNÉES"), QStringLiteral("Données")
        } << Groups { { QStringLiteral("données"), { 0, 1, 2 } } };
        QTest::newRow("accents and digits tell apart")
            << QStringList { QStringLiteral("Cafe"), QStringLiteral("Café"), QStringLiteral("Sales2"),
                   QStringLiteral("Sales") }
            << Groups { { QStringLiteral("Cafe"), { 0 } }, { QStringLiteral("Café"), { 1 } },
                   { QStringLiteral("Sales2"), { 2 } }, { QStringLiteral("Sales"), { 3 } } };
        // Trimming would leave no name at all, so the text stays as it was.
        QTest::newRow("only spaces") << QStringList { QStringLiteral("  ") }
                                     << Groups { { QStringLiteral("  "), { 0 } } };
        QTest::newRow("none") << QStringList() << Groups();
    }
    void groupsByName()
    {
        QFETCH(QStringList, worksheets);
        QTEST(StackLayout::groupsByName(worksheets), "groups");
    }

    // Sheet names must differ even when only case is ignored, across all groups, so each group's
    // names depend on those given out before it.
    void stackSheetNames_data()
    {
        QTest::addColumn<GroupSheets>("groups");
        QTest::addColumn<QStringList>("names");
        using Groups = GroupSheets;
        QTest::newRow("one sheet each")
            << Groups { { QStringLiteral("Sales"), 1 }, { QStringLiteral("Costs"), 1 } }
            << QStringList { QStringLiteral("Sales"), QStringLiteral("Costs") };
        QTest::newRow("continued") << Groups { { QStringLiteral("Sales"), 3 },
            { QStringLiteral("Costs"), 1 } }
                                   << QStringList { QStringLiteral("Sales"), QStringLiteral("Sales2"),
                                          QStringLiteral("Sales3"), QStringLiteral("Costs") };
        // A continuation takes a name a later group has: that group numbers on.
        QTest::newRow("continuation named like a group")
            << Groups { { QStringLiteral("Sales"), 2 }, { QStringLiteral("sales2"), 2 } }
            << QStringList { QStringLiteral("Sales"), QStringLiteral("Sales2"), QStringLiteral("sales22"),
                   QStringLiteral("sales23") };
        // Data2 is gone when the second sheet of Data needs a name, so the number moves on to 3.
        QTest::newRow("a group's name taken before its continuation")
            << Groups { { QStringLiteral("Data2"), 1 }, { QStringLiteral("Data"), 2 } }
            << QStringList { QStringLiteral("Data2"), QStringLiteral("Data"), QStringLiteral("Data3") };
    }
    void stackSheetNames()
    {
        QFETCH(GroupSheets, groups);
        QTEST(StackLayout::sheetNames(groups), "names");
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestStackLayout)
#include "TestStackLayout.moc"
