/*
 * Renames sheets in a document held open by a running office and checks what becomes of the
 * formulas and of refused names. One office serves the whole class, while init() saves and opens a
 * new two-sheet workbook before each test or data row and cleanup() closes it, so a rename in one
 * never shows in the next. The tests call renameSheet() on the open document, then compare its
 * sheet names and the cells read back from it.
 */
#include "import/CalcApi.h"
#include "import/uno/DocumentContent.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QTest>

// Renaming a sheet of a document through the office: formulas that refer to it follow, and a name Calc
// refuses fails instead of being dropped silently.
class TestSheetRename : public QObject
{
    Q_OBJECT

private:
    // Empty until initTestCase() fills it and emptied again by cleanupTestCase(), so the office
    // runs only for the time of the tests.
    std::optional<OfficeFixture> m_office;
    std::shared_ptr<CalcDocument> m_document;

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
    }

    void cleanupTestCase() { m_office.reset(); }

    /// A document with a data sheet and a summary that computes from it.
    void init()
    {
        SheetSpec data;
        data.name = QStringLiteral("Data");
        // Row and column count from 0, so { 1, 0 } is A2, the cell that the summary's formula
        // doubles.
        data.cells = { CellSpec { 1, 0, 5.0, false, QString() } };
        SheetSpec summary;
        summary.name = QStringLiteral("Summary");
        summary.cells = { CellSpec { 0, 0, QStringLiteral("=$Data.A2*2"), false, QString() } };
        const QString path = m_office->path(QStringLiteral("rename.ods"));
        m_office->kit().createWorkbook(WorkbookSpec { { data, summary }, QString() }, path);
        m_document = m_office->kit().openDocument(path);
    }

    void cleanup()
    {
        if (m_document)
            m_office->kit().close(*m_document);
        m_document.reset();
    }

    void formulasFollowTheRenamedSheet()
    {
        m_document->renameSheet(QStringLiteral("Data"), QStringLiteral("Quarterly Sales Repor - Data~2"));
        // Only the letter case changes: the sheet's own name is no clash.
        m_document->renameSheet(QStringLiteral("Summary"), QStringLiteral("SUMMARY"));
        QCOMPARE(m_document->sheetNames(),
            (QStringList { QStringLiteral("Quarterly Sales Repor - Data~2"), QStringLiteral("SUMMARY") }));
        const auto content = m_office->kit().read(*m_document);
        const CellContent a1 = content->cell(QStringLiteral("SUMMARY"), 0, 0);
        // Spaces, the hyphen and the tilde make Calc put the name in quotes. The value 5 * 2 = 10
        // shows that the reference still reaches its cell.
        QCOMPARE(a1.formula, QStringLiteral("=$'Quarterly Sales Repor - Data~2'.A2*2"));
        QCOMPARE(a1.value, 10.0);
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("description");
        const QString refused = QStringLiteral("Calc refused to rename the sheet \"Summary\" to \"%1\"");
        QTest::newRow("taken in other letters")
            << QStringLiteral("Summary") << QStringLiteral("DATA") << refused.arg(QStringLiteral("DATA"));
        QTest::newRow("bracket") << QStringLiteral("Summary") << QStringLiteral("Sum[1]")
                                 << refused.arg(QStringLiteral("Sum[1]"));
        QTest::newRow("empty") << QStringLiteral("Summary") << QString() << refused.arg(QString());
        // An empty description means that the wording is not compared, only that a Failure is
        // thrown.
        QTest::newRow("no such sheet")
            << QStringLiteral("Nowhere") << QStringLiteral("Somewhere") << QString();
    }

    void refusedNames()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, description);
        std::optional<Failure> failure;
        try {
            m_document->renameSheet(from, to);
        } catch (const OfficeLost&) {
            // A lost office must not count as a refused name, so it is caught ahead of Failure.
            QFAIL("the office was lost");
        } catch (const Failure& thrown) {
            failure = thrown;
        }
        QVERIFY(failure);
        if (!description.isEmpty())
            QCOMPARE(failure->description(), description);
        // A refused rename leaves both names as they were.
        QCOMPARE(
            m_document->sheetNames(), (QStringList { QStringLiteral("Data"), QStringLiteral("Summary") }));
    }
};

QTEST_MAIN(TestSheetRename)
#include "TestSheetRename.moc"
