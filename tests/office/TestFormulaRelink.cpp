#include "base/EventLoop.h"
#include "filelist/MemoryFileList.h"
#include "import/CalcApi.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QTest>

namespace {

SheetSpec sheet(const QString& name, const QList<CellSpec>& cells)
{
    SheetSpec layout;
    layout.name = name;
    layout.cells = cells;
    return layout;
}

CellSpec cell(int row, int column, const QVariant& value)
{
    return CellSpec { row, column, value, false, QString() };
}

} // namespace

// References between worksheets of one workbook, pointed at the sheets they were imported as, by the
// import run of the window and of the batch alike.
class TestFormulaRelink : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QString m_book;
    QString m_other;

    /// Runs the import over the paths with the naming option; returns the documents it made.
    QList<std::shared_ptr<CalcDocument>> import(const QStringList& paths, int option, int sheetLimit = 256)
    {
        MemoryFileList files(paths);
        FakeWindowState window;
        window.naming = option == 1 ? NamingOption::SheetName
            : option == 2           ? NamingOption::FileAndSheet
                                    : NamingOption::Neither;
        ScriptedDialogs dialogs;
        ImportSession session;
        RunOptions options;
        options.sheetLimit = sheetLimit;
        ImportRun run(files, window, dialogs, m_office->backend().office(), m_office->backend().reader(),
            session, options);
        dialogs.answerMessage();
        run.run();
        [&] { QCOMPARE(dialogs.messages(), QStringList { QStringLiteral("Done.") }); }();
        QList<std::shared_ptr<CalcDocument>> documents;
        for (const ImportRun::CreatedDocument& created : run.createdDocuments())
            documents << created.document;
        return documents;
    }

    void closeAll(const QList<std::shared_ptr<CalcDocument>>& documents)
    {
        for (const auto& document : documents)
            m_office->kit().close(*document);
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        // "Summary" refers to "Data" and "My Data" of its workbook; "Other" has a "Data" of its own,
        // so the second "Data" to arrive is numbered.
        m_book = m_office->path(QStringLiteral("Sales 'Q1'.xlsx"));
        m_other = m_office->path(QStringLiteral("other.xlsx"));
        const WorkbookSpec book { { sheet(QStringLiteral("Data"), { cell(1, 1, 5.0), cell(2, 1, 7.0) }),
                                      sheet(QStringLiteral("My Data"), { cell(0, 0, 11.0) }),
                                      sheet(QStringLiteral("Summary"),
                                          { cell(0, 0, QStringLiteral("=$Data.B2")),
                                              cell(1, 0, QStringLiteral("=SUM($Data.B2:B3)+$'My Data'.A1")),
                                              cell(2, 0, QStringLiteral("=\"Data.B2\"&$Data.B3")),
                                              cell(3, 0, QStringLiteral("=B1*2")), cell(0, 1, 3.0) }) },
            QString() };
        m_office->kit().createWorkbook(book, m_book);
        m_office->kit().createWorkbook(
            WorkbookSpec { { sheet(QStringLiteral("Data"), { cell(1, 1, 99.0) }) }, QString() }, m_other);
    }

    void cleanupTestCase() { m_office.reset(); }

    void init() { EventLoop::resetAbandoned(); }

    void underEachNaming_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("myData");
        QTest::addColumn<QString>("summary");
        // The references as the office writes them: names in quotes only where they need them.
        QTest::newRow("sheet name, numbered")
            << 1 << QStringLiteral("$Data2") << QStringLiteral("$'My Data'") << QStringLiteral("Summary");
        QTest::newRow("file and sheet name")
            << 2 << QStringLiteral("$'Sales Q1 - Data'") << QStringLiteral("$'Sales Q1 - My Data'")
            << QStringLiteral("Sales Q1 - Summary");
    }

    void underEachNaming()
    {
        QFETCH(int, option);
        QFETCH(QString, data);
        QFETCH(QString, myData);
        QFETCH(QString, summary);
        const auto documents = import({ m_other, m_book }, option);
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto content = m_office->kit().read(*documents.first());
        QVERIFY(content->sheetNames().contains(data.mid(1).remove(QLatin1Char('\''))));

        const CellContent a1 = content->cell(summary, 0, 0);
        QCOMPARE(a1.formula, QStringLiteral("=%1.B2").arg(data));
        QCOMPARE(a1.value, 5.0);
        const CellContent a2 = content->cell(summary, 1, 0);
        QCOMPARE(a2.formula, QStringLiteral("=SUM(%1.B2:B3)+%2.A1").arg(data, myData));
        QCOMPARE(a2.value, 23.0);
        // Text that only looks like a reference stays; a reference on its own sheet needs nothing.
        QCOMPARE(content->cell(summary, 2, 0).formula, QStringLiteral("=\"Data.B2\"&%1.B3").arg(data));
        QCOMPARE(content->cell(summary, 2, 0).string, QStringLiteral("Data.B27"));
        QCOMPARE(content->cell(summary, 3, 0).formula, QStringLiteral("=B1*2"));
        // The other workbook's "Data" is not what Summary means.
        const QString otherData = option == 1 ? QStringLiteral("Data") : QStringLiteral("other - Data");
        QCOMPARE(content->cell(otherData, 1, 1).value, 99.0);
        closeAll(documents);
    }

    // With one sheet per document, "Data" goes into a document of its own: Summary keeps its link to
    // the workbook file, which still shows the value.
    void targetInAnotherDocumentStays()
    {
        const auto documents = import({ m_book }, 1, 2);
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 3);
        const auto first = m_office->kit().read(*documents.first());
        QCOMPARE(first->sheetNames(), QStringList { QStringLiteral("Summary") });
        const CellContent a1 = first->cell(QStringLiteral("Summary"), 0, 0);
        QVERIFY2(a1.formula.startsWith(QLatin1String("='file://")), qPrintable(a1.formula));
        QVERIFY2(a1.formula.endsWith(QLatin1String("'#$Data.B2")), qPrintable(a1.formula));
        QCOMPARE(a1.value, 5.0);
        closeAll(documents);
    }
};

QTEST_MAIN(TestFormulaRelink)
#include "TestFormulaRelink.moc"
