#include "base/Failure.h"
#include "batch/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What mergeloft-batch says about each workbook: the lines led by the path, the statuses, the summary.
class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    // A description that names the workbook loses the path, which leads the line already; the reader's
    // failures are worded by their kind, whatever their description says.
    void withoutPath_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<Failure::Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");
        const QString p = QStringLiteral("/in/Q1.xlsx");
        QTest::newRow("missing") << QStringLiteral("Cannot find %1.").arg(p)
                                 << Failure::Kind::WorkbookNotFound << QString()
                                 << QStringLiteral("does not exist");
        QTest::newRow("missing, worded otherwise")
            << QStringLiteral("There is no %1").arg(p) << Failure::Kind::WorkbookNotFound << QString()
            << QStringLiteral("does not exist");
        QTest::newRow("unreadable")
            << QStringLiteral("Cannot open %1: it is damaged, protected by a password or not a workbook.")
                   .arg(p)
            << Failure::Kind::WorkbookDamaged << QString()
            << QStringLiteral("cannot be read (damaged, protected by a password, or not a workbook)");
        QTest::newRow("password") << QStringLiteral("Cannot open %1: it is protected by a password.").arg(p)
                                  << Failure::Kind::WorkbookProtected << QString()
                                  << QStringLiteral("cannot be read: it is protected by a password");
        QTest::newRow("folder") << QStringLiteral("%1 is a folder, not a workbook.").arg(p)
                                << Failure::Kind::WorkbookIsFolder << QString()
                                << QStringLiteral("is a folder, not a workbook");
        QTest::newRow("office's reason")
            << QStringLiteral("Cannot open %1: General Error.").arg(p) << Failure::Kind::WorkbookRefused
            << QStringLiteral("General Error.") << QStringLiteral("cannot be opened: General Error");
        QTest::newRow("office's reason, worded otherwise")
            << QStringLiteral("The office refused %1 (General Error.)").arg(p)
            << Failure::Kind::WorkbookRefused << QStringLiteral("General Error.")
            << QStringLiteral("cannot be opened: General Error");
        QTest::newRow("platform's reason")
            << QStringLiteral("Cannot read %1: Permission denied").arg(p) << Failure::Kind::WorkbookUnreadable
            << QStringLiteral("Permission denied") << QStringLiteral("cannot be read: Permission denied");
        QTest::newRow("path first") << QStringLiteral("%1 is locked.").arg(p) << Failure::Kind::Other
                                    << QString() << QStringLiteral("is locked");
        QTest::newRow("quoted path") << QStringLiteral("Cannot open the workbook '%1'").arg(p)
                                     << Failure::Kind::Other << QString()
                                     << QStringLiteral("cannot open the workbook");
        QTest::newRow("no path, a name first")
            << QStringLiteral("Calc refused the sheet name \"\"") << Failure::Kind::Other << QString()
            << QStringLiteral("Calc refused the sheet name \"\"");
        QTest::newRow("no path, a sentence")
            << QStringLiteral("Subscript out of range") << Failure::Kind::Other << QString()
            << QStringLiteral("subscript out of range");
        QTest::newRow("an abbreviation stays") << QStringLiteral("URL not supported") << Failure::Kind::Other
                                               << QString() << QStringLiteral("URL not supported");
    }
    void withoutPath()
    {
        QFETCH(QString, description);
        QFETCH(Failure::Kind, kind);
        QFETCH(QString, reason);
        const QString path = QStringLiteral("/in/Q1.xlsx");
        QTEST(BatchReport::withoutPath(Failure(description, { kind, path, {}, reason }), path), "expected");
    }

    // A workbook's status from what became of its worksheets and whether it failed as a whole.
    void status()
    {
        BatchReport report({ QStringLiteral("all.xlsx"), QStringLiteral("some.xlsx"),
            QStringLiteral("none.xlsx"), QStringLiteral("filtered.xlsx"), QStringLiteral("renamed.xlsx") });
        report.sheetInDocument(1, 1, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("out.ods"));
        report.sheetInDocument(2, 1, QStringLiteral("A"), QStringLiteral("A2"), QStringLiteral("out.ods"));
        report.sheetInDocument(2, 2, QStringLiteral("B"), QStringLiteral("B"), QString());
        QVERIFY(
            !report.problem(3, 0, QString(), Failure(QStringLiteral("Cannot find none.xlsx."))).isEmpty());
        report.sheetSkipped(4, 1, QStringLiteral("Hidden"));
        // A refused name is reported, and the worksheet merged all the same.
        const QString line = report.problem(5, 1, QStringLiteral("data"),
            Failure(QStringLiteral("Calc refused the sheet name \"data\"")), QStringLiteral("at line 174"));
        QCOMPARE(line, QStringLiteral("renamed.xlsx: data: Calc refused the sheet name \"data\""));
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
        QCOMPARE(report.summary(),
            QStringLiteral("3 sheets merged from 3 of 5 workbooks into out.ods; 2 workbooks failed"));

        const QJsonObject json = QJsonDocument::fromJson(report.json(1)).object();
        const QJsonArray inputs = json.value(QStringLiteral("inputs")).toArray();
        QCOMPARE(inputs[1][QStringLiteral("sheets")].toArray()[1].toObject(),
            (QJsonObject { { QStringLiteral("worksheet"), QStringLiteral("B") },
                { QStringLiteral("status"), QStringLiteral("failed") } }));
        QCOMPARE(inputs[4][QStringLiteral("messages")].toArray(),
            QJsonArray { QStringLiteral("data: Calc refused the sheet name \"data\" (at line 174)") });
    }

    // A stacked worksheet's entry: its header row (from 1) and how it was chosen, the rows above it, where
    // its columns went and what it lacks; a worksheet whose document was not saved says none of it.
    void stacking()
    {
        BatchReport report({ QStringLiteral("jan.xlsx"), QStringLiteral("feb.xlsx") });
        BatchReport::Stacking jan;
        jan.headerRow = 3;
        jan.rowsAbove
            = { { 0, { QStringLiteral("Sales - Jan") } }, { 1, { QString(), QStringLiteral("finance") } } };
        jan.columns = { { QStringLiteral("A"), QStringLiteral("Region"), QStringLiteral("B"),
            QStringLiteral("Region") } };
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
        report.sheetInDocument(2, 1, QStringLiteral("Feb"), QStringLiteral("Stacked"), QString());
        report.sheetStacking(2, 1, QStringLiteral("Feb"), jan);

        const QJsonArray inputs
            = QJsonDocument::fromJson(report.json(0)).object().value(QStringLiteral("inputs")).toArray();
        const QJsonObject janEntry = inputs[0][QStringLiteral("sheets")].toArray()[0].toObject();
        QCOMPARE(janEntry.value(QStringLiteral("headerRow")).toInt(), 4);
        QCOMPARE(janEntry.value(QStringLiteral("header")).toString(), QStringLiteral("found"));
        QCOMPARE(janEntry.value(QStringLiteral("rows")).toInt(), 2);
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

QTEST_GUILESS_MAIN(TestBatchReport)
#include "TestBatchReport.moc"
