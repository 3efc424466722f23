/*
 * Drives BatchReport with made-up failures and merge results and checks what it gives back as
 * console lines, statuses, a summary and JSON. The tests on wording go through a static function,
 * while the others feed one report object workbook by workbook and then read its JSON. Workbooks
 * and worksheets are numbered from 1 in the calls, with worksheet 0 standing for the workbook as a
 * whole, but the JSON arrays are indexed from 0. A report remembers the problems it was told, so
 * the order of calls decides which line comes back empty.
 */
#include "base/Failure.h"
#include "batch/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets a Failure be the value of a data column, as first and second are in problemSaidOnce_data;
// QTest stores and fetches column values by their metatype.
Q_DECLARE_METATYPE(Failure)

// What mergeloft-batch says about each workbook: the lines led by the path, the statuses, the summary.
class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    // A failure that names the file the line leads with is said without it, as the place that made it
    // worded it (its path in any quotes or brackets); one that names another file, or names none, is said
    // whole. The reader's failures are worded by their kind, whatever their description says.
    void withoutPath_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<Failure::Kind>("kind");
        QTest::addColumn<QString>("reason");
        // The path the failure says it names. It is compared with the path of the line, so a row
        // may give the same path, another one, or an empty text for a failure that names no file.
        QTest::addColumn<QString>("named");
        // The description as its maker would word it without the named file. It is filled in for
        // the rows of kind Other that name a file, and left empty where the kind alone decides the
        // wording.
        QTest::addColumn<QString>("withoutFile");
        QTest::addColumn<QString>("expected");
        const QString p = QStringLiteral("/in/Q1.xlsx");
        QTest::newRow("missing") << QStringLiteral("Cannot find %1.").arg(p)
                                 << Failure::Kind::WorkbookNotFound << QString() << p << QString()
                                 << QStringLiteral("does not exist");
        // The description differs from the row above but the expected words are the same, since
        // for this kind the description is not looked at.
        QTest::newRow("missing, worded otherwise")
            << QStringLiteral("There is no %1").arg(p) << Failure::Kind::WorkbookNotFound << QString() << p
            << QString() << QStringLiteral("does not exist");
        QTest::newRow("unreadable")
            << QStringLiteral("Cannot open %1: it is damaged, protected by a password or not a workbook.")
                   .arg(p)
            << Failure::Kind::WorkbookDamaged << QString() << p << QString()
            << QStringLiteral("cannot be read (damaged, protected by a password, or not a workbook)");
        QTest::newRow("password") << QStringLiteral("Cannot open %1: it is protected by a password.").arg(p)
                                  << Failure::Kind::WorkbookProtected << QString() << p << QString()
                                  << QStringLiteral("cannot be read: it is protected by a password");
        QTest::newRow("folder") << QStringLiteral("%1 is a folder, not a workbook.").arg(p)
                                << Failure::Kind::WorkbookIsFolder << QString() << p << QString()
                                << QStringLiteral("is a folder, not a workbook");
        // For a refused workbook the reason is put after the fixed words and loses its closing
        // full stop: "General Error." ends up as "cannot be opened: General Error".
        QTest::newRow("office's reason")
            << QStringLiteral("Cannot open %1: General Error.").arg(p) << Failure::Kind::WorkbookRefused
            << QStringLiteral("General Error.") << p << QString()
            << QStringLiteral("cannot be opened: General Error");
        // Nothing is named here, yet the path is gone from the result: the text is built from the
        // kind and the reason, so there is no path to take out.
        QTest::newRow("office's reason, worded otherwise")
            << QStringLiteral("The office refused %1 (General Error.)").arg(p)
            << Failure::Kind::WorkbookRefused << QStringLiteral("General Error.") << QString() << QString()
            << QStringLiteral("cannot be opened: General Error");
        QTest::newRow("platform's reason")
            << QStringLiteral("Cannot read %1: Permission denied").arg(p) << Failure::Kind::WorkbookUnreadable
            << QStringLiteral("Permission denied") << p << QString()
            << QStringLiteral("cannot be read: Permission denied");
        // Kind Other has no fixed words, so the wording without the file is used, again without
        // its closing full stop: "is locked." becomes "is locked".
        QTest::newRow("path first") << QStringLiteral("%1 is locked.").arg(p) << Failure::Kind::Other
                                    << QString() << p << QStringLiteral("is locked.")
                                    << QStringLiteral("is locked");
        // What remains follows the path and a colon on the printed line, so its first letter is
        // lowered: "Cannot open the workbook" becomes "cannot open the workbook". The quotes
        // around the path go with it, because the maker's wording has none.
        QTest::newRow("quoted path") << QStringLiteral("Cannot open the workbook '%1'").arg(p)
                                     << Failure::Kind::Other << QString() << p
                                     << QStringLiteral("Cannot open the workbook")
                                     << QStringLiteral("cannot open the workbook");
        QTest::newRow("path in double quotes")
            << QStringLiteral("Cannot write \"%1\": No space left on device").arg(p) << Failure::Kind::Other
            << QString() << p << QStringLiteral("Cannot write: No space left on device")
            << QStringLiteral("cannot write: No space left on device");
        QTest::newRow("path in angle brackets")
            << QStringLiteral("The office refused <%1>.").arg(p) << Failure::Kind::Other << QString() << p
            << QStringLiteral("The office refused.") << QStringLiteral("the office refused");
        QTest::newRow("path between the words")
            << QStringLiteral("Cannot store %1: unknown file type.").arg(p) << Failure::Kind::Other
            << QString() << p << QStringLiteral("Cannot store: unknown file type.")
            << QStringLiteral("cannot store: unknown file type");
        QTest::newRow("path last") << QStringLiteral("Cannot store %1").arg(p) << Failure::Kind::Other
                                   << QString() << p << QStringLiteral("Cannot store")
                                   << QStringLiteral("cannot store");
        // The named file is a temporary one beside the workbook, not the workbook itself. Its path
        // would be lost if the short wording were used, so the whole description is kept, with
        // just the first letter lowered.
        QTest::newRow("another file named")
            << QStringLiteral("Cannot store /in/.Q1.0badf00d.part.xlsx") << Failure::Kind::Other << QString()
            << QStringLiteral("/in/.Q1.0badf00d.part.xlsx") << QStringLiteral("Cannot store")
            << QStringLiteral("cannot store /in/.Q1.0badf00d.part.xlsx");
        // The path inside a longer one, or inside words that name no file, is not the file's.
        QTest::newRow("a path that holds it")
            << QStringLiteral("Cannot write %1~: Permission denied").arg(p) << Failure::Kind::Other
            << QString() << p + QLatin1Char('~') << QStringLiteral("Cannot write: Permission denied")
            << QStringLiteral("cannot write %1~: Permission denied").arg(p);
        // The path stands in the description, but the failure does not say that it names a file.
        // It therefore stays, as cutting it out would leave "the office said twice".
        QTest::newRow("named by no one")
            << QStringLiteral("The office said %1 twice").arg(p) << Failure::Kind::Other << QString()
            << QString() << QString() << QStringLiteral("the office said %1 twice").arg(p);
        // "Calc" keeps its capital here, while "Subscript" in the next row loses it, so lowering
        // the first letter has to make an exception for a name.
        QTest::newRow("no path, a name first")
            << QStringLiteral("Calc refused the sheet name \"\"") << Failure::Kind::Other << QString()
            << QString() << QString() << QStringLiteral("Calc refused the sheet name \"\"");
        QTest::newRow("no path, a sentence")
            << QStringLiteral("Subscript out of range") << Failure::Kind::Other << QString() << QString()
            << QString() << QStringLiteral("subscript out of range");
        // Lowering the first letter would give "uRL not supported", so a word in capitals is left
        // as it is.
        QTest::newRow("an abbreviation stays")
            << QStringLiteral("URL not supported") << Failure::Kind::Other << QString() << QString()
            << QString() << QStringLiteral("URL not supported");
    }
    void withoutPath()
    {
        QFETCH(QString, description);
        QFETCH(Failure::Kind, kind);
        QFETCH(QString, reason);
        QFETCH(QString, named);
        QFETCH(QString, withoutFile);
        // Has to be the same path as p in the data function, since the rows' descriptions and
        // named files are built from that one.
        const QString path = QStringLiteral("/in/Q1.xlsx");
        // The failure is built in two steps: the constructor takes the description with its kind,
        // path and reason, and naming() adds the named file and the wording without it. The third
        // member of the context is left empty.
        QTEST(BatchReport::withoutPath(
                  Failure(description, { kind, path, {}, reason }).naming(named, withoutFile), path),
            "expected");
    }

    // A workbook merged again in a new office meets its problems again: each is said once, told by what
    // the failure carries (its worksheet, kind, reason and wording without the path), not by its line.
    void problemSaidOnce_data()
    {
        QTest::addColumn<Failure>("first");
        QTest::addColumn<int>("secondWorksheet");
        QTest::addColumn<Failure>("second");
        // The line expected for the second problem; an empty text means that it was already said
        // and nothing is to be printed.
        QTest::addColumn<QString>("secondLine");
        const QString p = QStringLiteral("/in/Q1.xlsx");
        // The failure most rows start from: a refusal with a reason, naming the workbook. Its line
        // reads "/in/Q1.xlsx: cannot be opened: General Error".
        const Failure refused = Failure(QStringLiteral("Cannot open %1: General Error.").arg(p),
            { Failure::Kind::WorkbookRefused, p, {}, QStringLiteral("General Error.") })
                                    .naming(p);
        QTest::newRow("again") << refused << 0 << refused << QString();
        // Description and named file both differ, but kind, reason and worksheet are the same, so
        // both failures come down to the same words and the second is left out.
        QTest::newRow("worded otherwise, the same kind")
            << refused << 0
            << Failure(QStringLiteral("The office refused %1").arg(p),
                   { Failure::Kind::WorkbookRefused, p, {}, QStringLiteral("General Error.") })
            << QString();
        // The kind is the same and the reason is not, which makes it a new problem. Comparing
        // kinds alone would hide the I/O error behind the General Error.
        QTest::newRow("another reason")
            << refused << 0
            << Failure(QStringLiteral("Cannot open %1: I/O error.").arg(p),
                   { Failure::Kind::WorkbookRefused, p, {}, QStringLiteral("I/O error.") })
                   .naming(p)
            << QStringLiteral("%1: cannot be opened: I/O error").arg(p);
        const Failure locked
            = Failure(QStringLiteral("%1 is locked.").arg(p)).naming(p, QStringLiteral("is locked."));
        // The first failure is worded with the path and the second without it. Taken without the
        // path both say "is locked.", so they count as one problem.
        QTest::newRow("the same words, with and without the path")
            << locked << 0 << Failure(QStringLiteral("is locked.")) << QString();
        // The very same failure is said again when it belongs to a worksheet instead of the
        // workbook. The worksheet has no name here, so the line calls it by its number, "worksheet
        // 2".
        QTest::newRow("another worksheet")
            << locked << 2 << locked << QStringLiteral("%1: worksheet 2: is locked").arg(p);
    }
    void problemSaidOnce()
    {
        QFETCH(Failure, first);
        QFETCH(int, secondWorksheet);
        QFETCH(Failure, second);
        QFETCH(QString, secondLine);
        BatchReport report({ QStringLiteral("/in/Q1.xlsx") });
        // The first problem has to be reported before the second on the same report, because that
        // is what the second is compared with. Its own line must not be empty, or an empty second
        // line would prove nothing.
        QVERIFY(!report.problem(1, 0, QString(), first).isEmpty());
        QCOMPARE(report.problem(1, secondWorksheet, QString(), second), secondLine);
        const QJsonArray inputs
            = QJsonDocument::fromJson(report.json(1)).object().value(QStringLiteral("inputs")).toArray();
        // The JSON follows the same rule as the lines: a repeated problem adds no message, so
        // there is one message if the second line is empty and two otherwise.
        QCOMPARE(inputs[0][QStringLiteral("messages")].toArray().size(), secondLine.isEmpty() ? 1 : 2);
    }

    // A workbook's status from what became of its worksheets and whether it failed as a whole.
    void status()
    {
        // Each workbook is named after the outcome it is given below, and its place in this list,
        // counted from 1, is the number the calls use for it.
        BatchReport report({ QStringLiteral("all.xlsx"), QStringLiteral("some.xlsx"),
            QStringLiteral("none.xlsx"), QStringLiteral("filtered.xlsx"), QStringLiteral("renamed.xlsx") });
        report.sheetInDocument(1, 1, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("out.ods"));
        report.sheetInDocument(2, 1, QStringLiteral("A"), QStringLiteral("A2"), QStringLiteral("out.ods"));
        // An empty document name means that the worksheet reached no document. With A merged and B
        // not, workbook 2 becomes Partial.
        report.sheetInDocument(2, 2, QStringLiteral("B"), QStringLiteral("B"), QString());
        QVERIFY(
            !report.problem(3, 0, QString(), Failure(QStringLiteral("Cannot find none.xlsx."))).isEmpty());
        // The workbook's one worksheet was left out on purpose, which gives Skipped and not
        // Failed.
        report.sheetSkipped(4, 1, QStringLiteral("Hidden"));
        // A refused name is reported, and the worksheet merged all the same.
        const QString line = report.problem(5, 1, QStringLiteral("data"),
            Failure(QStringLiteral("Calc refused the sheet name \"data\"")), QStringLiteral("at line 174"));
        QCOMPARE(line, QStringLiteral("renamed.xlsx: data: Calc refused the sheet name \"data\""));
        // The same problem without its place is still a repeat, so the place takes no part in
        // telling problems apart.
        QCOMPARE(report.problem(5, 1, QStringLiteral("data"),
                     Failure(QStringLiteral("Calc refused the sheet name \"data\""))),
            QString());
        report.sheetInDocument(
            5, 1, QStringLiteral("data"), QStringLiteral("data2"), QStringLiteral("out.ods"));
        report.outputSaved(QStringLiteral("out.ods"));

        QCOMPARE(report.status(1), BatchReport::Status::Merged);
        QCOMPARE(report.status(2), BatchReport::Status::Partial);
        QCOMPARE(report.status(3), BatchReport::Status::Failed);
        QCOMPARE(report.status(4), BatchReport::Status::Skipped);
        QCOMPARE(report.status(5), BatchReport::Status::Merged);
        // The three sheets are A, A2 and data2, from workbooks 1, 2 and 5. Two workbooks are said
        // to have failed though just one has the status Failed, so the two counts are not to be
        // taken from one another.
        QCOMPARE(report.summary(),
            QStringLiteral("3 sheets merged from 3 of 5 workbooks into out.ods; 2 workbooks failed"));

        const QJsonObject json = QJsonDocument::fromJson(report.json(1)).object();
        const QJsonArray inputs = json.value(QStringLiteral("inputs")).toArray();
        // The whole object is compared, so a failed worksheet's entry may hold its name and status
        // and nothing more. Index 1 is workbook 2, and sheet index 1 its worksheet B.
        QCOMPARE(inputs[1][QStringLiteral("sheets")].toArray()[1].toObject(),
            (QJsonObject { { QStringLiteral("worksheet"), QStringLiteral("B") },
                { QStringLiteral("status"), QStringLiteral("failed") } }));
        // In the JSON the message comes without the workbook's path, which the entry stands for
        // already, and with the place in brackets. One element also shows that the repeat was not
        // added.
        QCOMPARE(inputs[4][QStringLiteral("messages")].toArray(),
            QJsonArray { QStringLiteral("data: Calc refused the sheet name \"data\" (at line 174)") });
    }

    // A stacked worksheet's entry: its header row (from 1) and how it was chosen, the rows above it, where
    // its columns went and what it lacks; a worksheet whose document was not saved says none of it.
    void stacking()
    {
        BatchReport report({ QStringLiteral("jan.xlsx"), QStringLiteral("feb.xlsx") });
        BatchReport::Stacking jan;
        // Counted from 0 here and from 1 in the JSON, so 3 is expected back as headerRow 4. The
        // row numbers in rowsAbove shift in the same way, 0 and 1 becoming 1 and 2.
        jan.headerRow = 3;
        jan.rowsAbove
            = { { 0, { QStringLiteral("Sales - Jan") } }, { 1, { QString(), QStringLiteral("finance") } } };
        // The four texts are the worksheet's own column and header, then the column and header in
        // the stacked sheet: Region moves from column A to column B.
        jan.columns = { { QStringLiteral("A"), QStringLiteral("Region"), QStringLiteral("B"),
            QStringLiteral("Region") } };
        // A missing column has no place in the worksheet, so the first two texts are empty and
        // their keys are left out of the JSON entry.
        jan.missing = { { {}, {}, QStringLiteral("C"), QStringLiteral("Amount") } };
        report.sheetInDocument(
            1, 1, QStringLiteral("Jan"), QStringLiteral("Stacked"), QStringLiteral("o.csv"));
        report.sheetRows(1, 1, QStringLiteral("Jan"), 2);
        report.sheetStacking(1, 1, QStringLiteral("Jan"), jan);
        BatchReport::Stacking numbers;
        numbers.headerRow = 0;
        numbers.header = StackSheetContent::Header::FirstRow;
        report.sheetInDocument(
            1, 2, QStringLiteral("Numbers"), QStringLiteral("Stacked"), QStringLiteral("o.csv"));
        report.sheetStacking(1, 2, QStringLiteral("Numbers"), numbers);
        // The empty document name marks the worksheet as failed. The stacking details are passed
        // all the same on the next line, to show that they stay out of the entry.
        report.sheetInDocument(2, 1, QStringLiteral("Feb"), QStringLiteral("Stacked"), QString());
        report.sheetStacking(2, 1, QStringLiteral("Feb"), jan);

        const QJsonArray inputs
            = QJsonDocument::fromJson(report.json(0)).object().value(QStringLiteral("inputs")).toArray();
        const QJsonObject janEntry = inputs[0][QStringLiteral("sheets")].toArray()[0].toObject();
        QCOMPARE(janEntry.value(QStringLiteral("headerRow")).toInt(), 4);
        // The header choice was not set for jan, so "found" is what a Stacking says by default;
        // numbers sets FirstRow and gets "first-row".
        QCOMPARE(janEntry.value(QStringLiteral("header")).toString(), QStringLiteral("found"));
        QCOMPARE(janEntry.value(QStringLiteral("rows")).toInt(), 2);
        // The empty first cell of the second row is kept, as dropping it would move "finance" from
        // the second column to the first.
        QCOMPARE(janEntry.value(QStringLiteral("rowsAbove")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("row"), 1 },
                              { QStringLiteral("cells"), QJsonArray { QStringLiteral("Sales - Jan") } } },
                QJsonObject { { QStringLiteral("row"), 2 },
                    { QStringLiteral("cells"), QJsonArray { QString(), QStringLiteral("finance") } } } }));
        QCOMPARE(janEntry.value(QStringLiteral("columns")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("column"), QStringLiteral("A") },
                { QStringLiteral("header"), QStringLiteral("Region") },
                { QStringLiteral("stackedColumn"), QStringLiteral("B") },
                { QStringLiteral("stackedHeader"), QStringLiteral("Region") } } }));
        QCOMPARE(janEntry.value(QStringLiteral("missingColumns")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("stackedColumn"), QStringLiteral("C") },
                { QStringLiteral("stackedHeader"), QStringLiteral("Amount") } } }));
        const QJsonObject numbersEntry = inputs[0][QStringLiteral("sheets")].toArray()[1].toObject();
        QCOMPARE(numbersEntry.value(QStringLiteral("headerRow")).toInt(), 1);
        QCOMPARE(numbersEntry.value(QStringLiteral("header")).toString(), QStringLiteral("first-row"));
        QCOMPARE(numbersEntry.value(QStringLiteral("rowsAbove")).toArray(), QJsonArray());
        QCOMPARE(inputs[1][QStringLiteral("sheets")].toArray()[0].toObject(),
            (QJsonObject { { QStringLiteral("worksheet"), QStringLiteral("Feb") },
                { QStringLiteral("status"), QStringLiteral("failed") } }));
    }
};

// Makes a main() with a core application and no GUI, so the test runs without a display. The class
// is declared in a .cpp file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestBatchReport)
#include "TestBatchReport.moc"
