/*
 * Checks how sheet names are shortened, cleaned and numbered to suit Excel, and how the results
 * are applied to a document. The fit rows work on plain names, and filePartLength finds where the
 * file part of a merged name ends, which fit needs to know what it may cut first. The rename tests
 * run against an in-memory office that can be told to refuse a call or to disappear. The batch
 * tests run the whole program with that office and read the sheet names back from the text file
 * that stands for the saved workbook.
 */
#include "base/EventLoop.h"
#include "batch/BatchProgram.h"
#include "batch/ExcelSheetNames.h"
#include "import/MergeOffice.h"
#include "mock/FakeOffice.h"
#include "mock/TempTree.h"

#include <QTextStream>
#include <QtTest>

namespace {

/// Sheets written as "file part|worksheet part" or as a whole name; the bar stands for " - ".
QList<ExcelSheetNames::SheetName> sheetsFrom(const QStringList& written)
{
    QList<ExcelSheetNames::SheetName> sheets;
    for (const QString& text : written) {
        // The position of the bar is also the length of the file part: \"book1|Summary\" becomes
        // \"book1 - Summary\" with a file part of 5. Without a bar the length is 0 and the whole
        // text counts as the worksheet's part.
        const qsizetype bar = text.indexOf(QLatin1Char('|'));
        if (bar < 0)
            sheets << ExcelSheetNames::SheetName { text, 0 };
        else
            sheets << ExcelSheetNames::SheetName { text.left(bar) + QStringLiteral(" - ") + text.mid(bar + 1),
                bar };
    }
    return sheets;
}

/// The in-memory office; a stored document becomes a text file of its sheets' names and payloads.
class NamesMergeOffice : public MergeOffice
{
public:
    // Borrows the fake, so the caller's workbooks, scripted failures and call counts stay in
    // reach; the fake has to outlive this object.
    explicit NamesMergeOffice(FakeOffice& fake)
        : m_fake(fake)
    { }

    OfficeSuite& office() override { return m_fake; }
    WorkbookReader& reader() override { return m_fake; }

    void store(CalcDocument& document, const QString& path) override
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Cannot store ") + path);
        // One line per sheet, in document order, such as \"Data=payload\". The cast is to a
        // reference, so a document that did not come from the fake throws std::bad_cast.
        for (const FakeDocument::Sheet& sheet : dynamic_cast<FakeDocument&>(document).sheets)
            file.write((sheet.name + QLatin1Char('=') + sheet.payload + QLatin1Char('\n')).toUtf8());
    }

    void close(CalcDocument&) override { }

private:
    FakeOffice& m_fake;
};

QString readText(const QString& path)
{
    QFile file(path);
    // The marker makes a file that was never saved differ from one saved empty when a comparison
    // fails.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// One character to the reader but a surrogate pair of two units in a QString, so a cut at a fixed
// length can fall in its middle.
const QString Grin = QStringLiteral("\U0001F600");

} // namespace

// Sheet names for .xlsx and .xls: at most 31 characters, the worksheet's part kept longest, no refused
// character, no two alike ignoring case; and the renaming of a document's sheets before it is saved.
class TestExcelSheetNames : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and data row, so the static state of EventLoop
    // that one leaves behind does not reach the next.
    void init() { EventLoop::resetAbandoned(); }

    // Lengths are counted in UTF-16 units, as QString::size does. The file part gets what remains
    // of 31 after the worksheet's part and the 3 characters of the separator, and a number such as
    // ~2 takes its room from the same 31.
    void fit_data()
    {
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("short names untouched")
            << QStringList { QStringLiteral("Data"), QStringLiteral("book1|Summary"), QStringLiteral("It's") }
            << QStringList { QStringLiteral("Data"), QStringLiteral("book1 - Summary"),
                   QStringLiteral("It's") };
        // The file part has 21 characters, the separator 3 and Summary 7, which makes exactly 31.
        QTest::newRow("exactly 31 untouched")
            << QStringList { QStringLiteral("Quarterly Sales Repor|Summary") }
            << QStringList { QStringLiteral("Quarterly Sales Repor - Summary") };
        QTest::newRow("32 loses one of the file part")
            << QStringList { QStringLiteral("Quarterly Sales Report|Summary") }
            << QStringList { QStringLiteral("Quarterly Sales Repor - Summary") };
        QTest::newRow("long file part shortened, worksheet parts kept")
            << QStringList { QStringLiteral("Quarterly Sales Report Northeast Region|Summary"),
                   QStringLiteral("Quarterly Sales Report Northeast Region|Details") }
            << QStringList { QStringLiteral("Quarterly Sales Repor - Summary"),
                   QStringLiteral("Quarterly Sales Repor - Details") };
        // Regional Summaries takes 18 and the separator 3, which leaves 10. The first 10
        // characters are \"Quarterly \" with its space, and that space is dropped so that the
        // separator is not preceded by two; the result has 30.
        QTest::newRow("file part cut after a space")
            << QStringList { QStringLiteral("Quarterly Sales Report Northeast Region|Regional Summaries") }
            << QStringList { QStringLiteral("Quarterly - Regional Summaries") };
        // The worksheet's part has 27 characters, so 31 - 27 - 3 leaves a single one for the file.
        QTest::newRow("one character of the file part")
            << QStringList { QStringLiteral("Annual Report|Consolidated Balance Sheets") }
            << QStringList { QStringLiteral("A - Consolidated Balance Sheets") };
        // With 28 characters in the worksheet's part, 31 - 28 - 3 leaves 0, so the separator goes
        // together with the file part. The second name fills all 31 by itself.
        QTest::newRow("file part dropped with its separator")
            << QStringList { QStringLiteral("Annual Report|Consolidated Balance Sheet Q"),
                   QStringLiteral("Annual Report|Consolidated Balance Sheet 2025") }
            << QStringList { QStringLiteral("Consolidated Balance Sheet Q"),
                   QStringLiteral("Consolidated Balance Sheet 2025") };
        // Once the file part is gone, the worksheet's part is cut at its end to 31. The space left
        // as the last character stays.
        QTest::newRow("worksheet part alone too long")
            << QStringList { QStringLiteral("Annual Report|Consolidated Balance Sheet for the Year 2025") }
            << QStringList { QStringLiteral("Consolidated Balance Sheet for ") };
        // The text contains a separator, but it is written without a bar, so its file part is 0
        // and the name is simply cut at the end.
        QTest::newRow("whole name is the worksheet part")
            << QStringList { QStringLiteral("Quarterly Sales Report Northeast Region - Summary") }
            << QStringList { QStringLiteral("Quarterly Sales Report Northeas") };
        // The number is paid for by the file part: ~2 leaves 29, less 7 for summary and 3 for the
        // separator makes 19, which is \"Quarterly Sales Rep\". Each name keeps its own capitals;
        // case is ignored only in the comparison.
        QTest::newRow("clashes ignoring case")
            << QStringList { QStringLiteral("Quarterly Sales Report Northeast Region|Summary"),
                   QStringLiteral("Quarterly Sales Report Northeast Regions|summary"),
                   QStringLiteral("QUARTERLY SALES REPORT NORTHEAST|Summary") }
            << QStringList { QStringLiteral("Quarterly Sales Repor - Summary"),
                   QStringLiteral("Quarterly Sales Rep - summary~2"),
                   QStringLiteral("QUARTERLY SALES REP - Summary~3") };
        // Names that need no change are reserved before others are shortened, so the order of the
        // sheets does not decide here. The first sheet would shorten to the second one's name
        // apart from case, and therefore takes the number.
        QTest::newRow("a name that fits keeps it against an earlier shortened one")
            << QStringList { QStringLiteral("Quarterly Sales Report Northeast Region|Summary"),
                   QStringLiteral("quarterly sales repor - summary") }
            << QStringList { QStringLiteral("Quarterly Sales Rep - Summary~2"),
                   QStringLiteral("quarterly sales repor - summary") };
        // There is no file part to shorten, so the worksheet's own text gives up two characters
        // for ~2: 29 + 2 = 31.
        QTest::newRow("clash without a file part")
            << QStringList { QStringLiteral("Consolidated Balance Sheet for the Year 2025"),
                   QStringLiteral("Consolidated Balance Sheet for the Year 2024") }
            << QStringList { QStringLiteral("Consolidated Balance Sheet for "),
                   QStringLiteral("Consolidated Balance Sheet fo~2") };
        QStringList years;
        QStringList numbered { QStringLiteral("Consolidated Balance Sheet for ") };
        // Ten names that are alike in their first 31 characters: one stays without a number, eight
        // take ~2 to ~9 and the last takes ~10.
        for (int year = 2010; year < 2020; ++year)
            years << QStringLiteral("Consolidated Balance Sheet for the Year %1").arg(year);
        for (int number = 2; number <= 9; ++number)
            numbered << QStringLiteral("Consolidated Balance Sheet fo~%1").arg(number);
        // The number now has three characters, so only 28 remain for the text and it ends in \"f\"
        // instead of \"fo\".
        numbered << QStringLiteral("Consolidated Balance Sheet f~10");
        QTest::newRow("tenth clash makes room for two digits") << years << numbered;
        // Each refused character becomes one underscore, so replacing does not change the length
        // of a name.
        QTest::newRow("refused characters")
            << QStringList { QStringLiteral("Q1: in/out [draft]?"), QStringLiteral("a\\b*c") }
            << QStringList { QStringLiteral("Q1_ in_out _draft__"), QStringLiteral("a_b_c") };
        // Summary [final] has 15 characters, so 31 - 15 - 3 leaves 13 for the file part, \"Q3:
        // North/Sou\". The underscores then stand where the refused characters were.
        QTest::newRow("refused characters in a shortened name")
            << QStringList { QStringLiteral("Q3: North/South Sales Report|Summary [final]") }
            << QStringList { QStringLiteral("Q3_ North_Sou - Summary _final_") };
        // Only an apostrophe at either end is replaced; the one inside Mid'dle is allowed.
        QTest::newRow("apostrophes at the ends")
            << QStringList { QStringLiteral("'Quoted'"), QStringLiteral("'Lead"), QStringLiteral("Mid'dle") }
            << QStringList { QStringLiteral("_Quoted_"), QStringLiteral("_Lead"), QStringLiteral("Mid'dle") };
        // The apostrophe is the 31st character and comes to the end only through the cut, so the
        // ends have to be checked on the shortened name, not just on the original.
        QTest::newRow("apostrophe the cut leaves at the end")
            << QStringList { QStringLiteral("Consolidated Balance Sheet for's sake") }
            << QStringList { QStringLiteral("Consolidated Balance Sheet for_") };
        // The name that already reads a_b keeps it although it comes second. The two that turn
        // into it are numbered in their order, from 2 on.
        QTest::newRow("replaced characters clash")
            << QStringList { QStringLiteral("a:b"), QStringLiteral("a_b"), QStringLiteral("a?b") }
            << QStringList { QStringLiteral("a_b~2"), QStringLiteral("a_b"), QStringLiteral("a_b~3") };
        // The text before the pair has 30 units, so a cut at 31 would keep half of it. The whole
        // pair goes and the name ends at 30.
        QTest::newRow("surrogate pair not split at the end") << QStringList {
            QStringLiteral("Consolidated Balance Sheet for") + Grin + QStringLiteral(" 2025")
        } << QStringList { QStringLiteral("Consolidated Balance Sheet for") };
        // The worksheet's part and separator take 29, which leaves exactly the 2 units the pair
        // needs.
        QTest::newRow("surrogate pair kept whole in the file part")
            << QStringList { Grin + QStringLiteral(" Sales|Consolidated Balance Sheet") }
            << QStringList { Grin + QStringLiteral(" - Consolidated Balance Sheet") };
        // One letter more in the worksheet's part leaves 1 unit, too little for the pair, so the
        // file part and its separator are dropped.
        QTest::newRow("file part dropped rather than half a surrogate pair")
            << QStringList { Grin + QStringLiteral(" Sales|Consolidated Balance Sheets") }
            << QStringList { QStringLiteral("Consolidated Balance Sheets") };
        // The pair fills units 29 and 30. Making room for ~2 means a cut at 29, inside the pair,
        // so the cut moves back to 28 and the numbered name has 30 units.
        QTest::newRow("surrogate pair not split to make room for a number")
            << QStringList { QStringLiteral("Consolidated Balance Sheet f") + Grin
                       + QStringLiteral("r the Year"),
                   QStringLiteral("Consolidated Balance Sheet f") + Grin + QStringLiteral("r the Years") }
            << QStringList { QStringLiteral("Consolidated Balance Sheet f") + Grin + QStringLiteral("r"),
                   QStringLiteral("Consolidated Balance Sheet f~2") };
    }

    void fit()
    {
        QFETCH(QStringList, sheets);
        QFETCH(QStringList, expected);
        const QStringList names = ExcelSheetNames::fit(sheetsFrom(sheets));
        QCOMPARE(names, expected);
        // Checks the limit on the results themselves, so a row whose expected text was written too
        // long cannot pass.
        for (const QString& name : names)
            QVERIFY2(name.size() <= ExcelSheetNames::MaxLength, qPrintable(name));
    }

    // A file part whose separator is not where it is said to end is no file part.
    void fitIgnoresAMisplacedFilePart()
    {
        const QString name = QStringLiteral("Quarterly Sales Report Northeast Region - Summary");
        // Position 12 falls inside the word Sales, where no separator begins. The stated length is
        // ignored and the name is cut at the end like one without a file part.
        QCOMPARE(ExcelSheetNames::fit({ ExcelSheetNames::SheetName { name, 12 } }),
            QStringList { QStringLiteral("Quarterly Sales Report Northeas") });
    }

    // The extension is compared without regard to case. xlsm is answered with false, so only the
    // two formats a merge is renamed for give true.
    void neededFor_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("needed");
        QTest::newRow("xlsx") << QStringLiteral("xlsx") << true;
        QTest::newRow("XLS") << QStringLiteral("XLS") << true;
        QTest::newRow("ods") << QStringLiteral("ods") << false;
        QTest::newRow("xlsm") << QStringLiteral("xlsm") << false;
    }

    void neededFor()
    {
        QFETCH(QString, extension);
        QTEST(ExcelSheetNames::neededFor(extension), "needed");
    }

    void filePartLength_data()
    {
        QTest::addColumn<int>("naming");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("worksheet");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<int>("expected");
        const int fileSheet = int(NamingOption::FileAndSheet);
        // The result is the length of \"Quarterly Sales\", the file's name without folder and
        // extension.
        QTest::newRow("file-sheet") << fileSheet << QStringLiteral("/data/Quarterly Sales.xlsx")
                                    << QStringLiteral("Summary")
                                    << QStringLiteral("Quarterly Sales - Summary") << 15;
        // The 2 added at the end belongs to the worksheet's side, so the file part is still
        // recognised and keeps its 15.
        QTest::newRow("numbered after a clash")
            << fileSheet << QStringLiteral("/data/Quarterly Sales.xlsx") << QStringLiteral("Summary")
            << QStringLiteral("Quarterly Sales - Summary2") << 15;
        // The sheet name holds the filtered file name, so the length is that of \"Q3 final\", 8,
        // and not the 10 characters of \"Q3 (final)\".
        QTest::newRow("filtered characters")
            << fileSheet << QStringLiteral("/data/Q3 (final).xlsx") << QStringLiteral("Sum-mary!")
            << QStringLiteral("Q3 final - Summary") << 8;
        // The dash is filtered out of the worksheet's name and leaves two spaces, so the separator
        // after \"a\" is the only one in the sheet name.
        QTest::newRow("worksheet name with a dash")
            << fileSheet << QStringLiteral("/data/a.xlsx") << QStringLiteral("x - y")
            << QStringLiteral("a - x  y") << 1;
        // The sheet name does not begin with the file's name, so there is no file part to shorten.
        QTest::newRow("refused and numbered from Sheet")
            << fileSheet << QStringLiteral("/data/Quarterly Sales.xlsx") << QStringLiteral("Summary")
            << QStringLiteral("Sheet1") << 0;
        // The accented letters are filtered away, so the separator stands at the very start and
        // the file part has length 0.
        QTest::newRow("file name with nothing kept")
            << fileSheet << QStringLiteral("/data/\u00e9\u00e9.xlsx") << QStringLiteral("Data")
            << QStringLiteral(" - Data") << 0;
        // Under this naming option the file's name is not part of the sheet name, whatever the
        // path says.
        QTest::newRow("sheet naming")
            << int(NamingOption::SheetName) << QStringLiteral("/data/Quarterly Sales.xlsx")
            << QStringLiteral("Summary") << QStringLiteral("Summary") << 0;
    }

    void filePartLength()
    {
        QFETCH(int, naming);
        QFETCH(QString, path);
        QFETCH(QString, worksheet);
        QFETCH(QString, sheetName);
        // QTEST compares with the data column as it was declared, hence the cast of the result to
        // int.
        QTEST(int(ExcelSheetNames::filePartLength(
                  SheetOrigin { path, worksheet, sheetName }, static_cast<NamingOption>(naming))),
            "expected");
    }

    // The sheets are renamed in the document, their contents go with them, and the renames come back.
    void renamesTheDocument()
    {
        FakeOffice fake;
        const auto document = fake.makeDocument(fake.generation());
        const QString path = QStringLiteral("/data/Quarterly Sales Report Northeast Region.xlsx");
        document->sheets = { { QStringLiteral("Quarterly Sales Report Northeast Region - Summary"),
                                 QStringLiteral("s") },
            { QStringLiteral("Quarterly Sales Report Northeast Region - Details"), QStringLiteral("d") },
            { QStringLiteral("Sheet1"), QString() } };
        // The sheet names are copied before the rename, so the list still holds the old names,
        // which serve as keys to the renames below. Sheet1 is deliberately given no origin.
        const QList<QList<SheetOrigin>> workbooks { {
            SheetOrigin { path, QStringLiteral("Summary"), document->sheets[0].name },
            SheetOrigin { path, QStringLiteral("Details"), document->sheets[1].name },
        } };
        QList<Failure> refused;
        const QHash<QString, QString> renames = ExcelSheetNames::rename(*document, workbooks,
            NamingOption::FileAndSheet, [&](const Failure& failure) { refused << failure; });
        QVERIFY(refused.isEmpty());
        QCOMPARE(document->names(),
            (QStringList { QStringLiteral("Quarterly Sales Repor - Summary"),
                QStringLiteral("Quarterly Sales Repor - Details"), QStringLiteral("Sheet1") }));
        QCOMPARE(document->payloads(), (QStringList { QStringLiteral("s"), QStringLiteral("d"), QString() }));
        // Only sheets whose name changed are in the result; Sheet1 already fits and is absent.
        QCOMPARE(renames,
            (QHash<QString, QString> {
                { workbooks[0][0].sheetName, QStringLiteral("Quarterly Sales Repor - Summary") },
                { workbooks[0][1].sheetName, QStringLiteral("Quarterly Sales Repor - Details") } }));
        // renamed gives back a changed copy of the list in which only sheetName is replaced.
        // sourceName still says what the worksheet was called in its workbook.
        const QList<QList<SheetOrigin>> after = ExcelSheetNames::renamed(workbooks, renames);
        QCOMPARE(after[0][0].sheetName, QStringLiteral("Quarterly Sales Repor - Summary"));
        QCOMPARE(after[0][1].sheetName, QStringLiteral("Quarterly Sales Repor - Details"));
        QCOMPARE(after[0][1].sourceName, QStringLiteral("Details"));
        // Two calls for three sheets: a sheet whose name already fits is not renamed to itself.
        QCOMPARE(fake.calls(QStringLiteral("renameSheet")), 2);
    }

    // A refused rename leaves that sheet as it was and the others are renamed; a lost office ends it.
    void refusedRenames()
    {
        FakeOffice fake;
        const auto document = fake.makeDocument(fake.generation());
        document->sheets = { { QStringLiteral("a:b"), QString() }, { QStringLiteral("c?d"), QString() } };
        // Fails the first rename, that of a:b. The sheet keeps its name and is missing from the
        // returned renames, while c?d is still handled.
        fake.failCall(QStringLiteral("renameSheet"), 1, QStringLiteral("Calc says no"));
        QStringList refused;
        const QHash<QString, QString> renames = ExcelSheetNames::rename(*document, {},
            NamingOption::SheetName, [&](const Failure& failure) { refused << failure.description(); });
        QCOMPARE(refused, QStringList { QStringLiteral("Calc says no") });
        QCOMPARE(document->names(), (QStringList { QStringLiteral("a:b"), QStringLiteral("c_d") }));
        QCOMPARE(renames, (QHash<QString, QString> { { QStringLiteral("c?d"), QStringLiteral("c_d") } }));

        // The run above asked for the list of names once, so this hits the second run at its
        // start. The failure is reported once and no rename is tried.
        fake.failCall(QStringLiteral("sheetNames"), 2, QStringLiteral("No list today"));
        refused.clear();
        QVERIFY(ExcelSheetNames::rename(*document, {}, NamingOption::SheetName, [&](const Failure& failure) {
            refused << failure.description();
        }).isEmpty());
        QCOMPARE(refused, QStringList { QStringLiteral("No list today") });

        // The first run made two rename calls and the second none, so the third call is the new
        // attempt at a:b. Losing the office must leave rename as an exception instead of going to
        // the callback like a refusal.
        fake.loseOfficeAt(QStringLiteral("renameSheet"), 3);
        QVERIFY_THROWS_EXCEPTION(OfficeLost,
            ExcelSheetNames::rename(*document, {}, NamingOption::SheetName, [](const Failure&) {}));
    }

    // mergeloft-batch renames before saving .xlsx and .xls, and leaves .ods names as Calc has them.
    void batchSavesFittedNames_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("details");
        QTest::newRow("xlsx") << QStringLiteral("out.xlsx")
                              << QStringLiteral("Quarterly Sales Repor - Summary")
                              << QStringLiteral("Quarterly Sales Repor - Details");
        QTest::newRow("xls") << QStringLiteral("out.xls") << QStringLiteral("Quarterly Sales Repor - Summary")
                             << QStringLiteral("Quarterly Sales Repor - Details");
        // The full names have 49 characters, well over 31, which shows that for this format the
        // limit is not applied at all.
        QTest::newRow("ods") << QStringLiteral("out.ods")
                             << QStringLiteral("Quarterly Sales Report Northeast Region - Summary")
                             << QStringLiteral("Quarterly Sales Report Northeast Region - Details");
    }

    void batchSavesFittedNames()
    {
        QFETCH(QString, output);
        QFETCH(QString, summary);
        QFETCH(QString, details);
        TempTree tree;
        FakeOffice fake;
        const QString workbook = tree.path(QStringLiteral("Quarterly Sales Report Northeast Region.xlsx"));
        QVERIFY(tree.file(QStringLiteral("Quarterly Sales Report Northeast Region.xlsx"), "x"));
        fake.addWorkbook(workbook, QStringList { QStringLiteral("Summary"), QStringLiteral("Details") });
        QString err;
        QCOMPARE(batch(fake, err,
                     { QStringLiteral("--naming=file-sheet"), QStringLiteral("--output=") + tree.path(output),
                         workbook }),
            0);
        QVERIFY2(!err.contains(QLatin1String("Calc")), qPrintable(err));
        // The part before the equals sign is the sheet's name in the saved document and the part
        // after it the payload, which still names the source workbook and worksheet. This proves
        // that each new name sits on the right contents.
        QCOMPARE(readText(tree.path(output)),
            QStringLiteral("%1=Quarterly Sales Report Northeast Region.xlsx!Summary\n"
                           "%2=Quarterly Sales Report Northeast Region.xlsx!Details\n")
                .arg(summary, details));
    }

    // A rename the office refuses is reported as a save problem; the document is saved all the same.
    void batchReportsARefusedRename()
    {
        TempTree tree;
        FakeOffice fake;
        const QString workbook = tree.path(QStringLiteral("w.xlsx"));
        QVERIFY(tree.file(QStringLiteral("w.xlsx"), "x"));
        // Both names have 35 characters and share their first 31, so both need a rename and the
        // second also needs a number.
        fake.addWorkbook(workbook,
            QStringList { QStringLiteral("Consolidated Balance Sheet for 2025"),
                QStringLiteral("Consolidated Balance Sheet for 2024") });
        fake.failCall(QStringLiteral("renameSheet"), 1, QStringLiteral("Calc says no"));
        QString err;
        // The exit status is 1 because of the refused rename, although the output file is written.
        QCOMPARE(batch(fake, err,
                     { QStringLiteral("--output=") + tree.path(QStringLiteral("out.xlsx")), workbook }),
            1);
        QVERIFY2(err.contains(QLatin1String("Calc says no")), qPrintable(err));
        // The first sheet keeps its long name because its rename was refused. The second still
        // gets ~2, since the names are worked out for all sheets together before the first rename
        // is attempted.
        QCOMPARE(readText(tree.path(QStringLiteral("out.xlsx"))),
            QStringLiteral("Consolidated Balance Sheet for 2025=w.xlsx!Consolidated Balance Sheet for 2025\n"
                           "Consolidated Balance Sheet fo~2=w.xlsx!Consolidated Balance Sheet for 2024\n"));
    }

private:
    // Runs the program in this process and returns its exit status. Error text ends up in err for
    // the caller to inspect, while normal output goes to a local string and is dropped.
    static int batch(FakeOffice& fake, QString& err, const QStringList& arguments)
    {
        QString out;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        BatchConsole console { outStream, errStream, false };
        // The program gets a new wrapper around the caller's fake, so failures set up before the
        // run take effect in it.
        return BatchProgram::run(arguments, console,
            [&]() -> std::unique_ptr<MergeOffice> { return std::make_unique<NamesMergeOffice>(fake); });
    }
};

QTEST_GUILESS_MAIN(TestExcelSheetNames)
#include "TestExcelSheetNames.moc"
