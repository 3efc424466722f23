/*
 * Carries worksheets from generated workbooks into new Calc documents and reads the result back
 * through the fixture's kit, to compare cells, order, layout and the number of open documents. One
 * office serves all tests, reached over two office objects made from the same backend: one holds
 * pastes back, the other pastes at once, and m_mode selects which of them makes the next document.
 * transfer() copies, inserts and places each worksheet; finish() then completes the document,
 * which has to happen before its contents are read, because held-back cells arrive only there.
 * Since the office is shared, tests close their documents, and the last one checks that nothing
 * stayed open.
 */
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <algorithm>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <tuple>

// Sheets carried from workbooks into a new Calc document exactly as the import run does it:
// a new sheet at position 0, shown, the copied worksheet placed in it; at the end the step that rewrites the
// links between the imported sheets. Run with pastes held back until that step (the default) and pasted at
// once.
class TestOfficeTransfer : public QObject
{
    Q_OBJECT

private:
    /// The office side of one way of placing worksheets.
    using Mode = std::shared_ptr<CalcOffice>;

    // One for the whole run, unlike a fixture per test: starting an office for each data row would
    // take far longer. Leftovers of one test are therefore visible to the next.
    std::optional<OfficeFixture> m_office;
    Mode m_staged;
    Mode m_direct;
    // Read without a check by newDocument(), so it must point to a live mode whenever a document
    // is made. init() sets it back to the held-back one before each test and data row.
    Mode* m_mode = &m_staged;

    // The setting is taken up by the connect() that follows, and the returned object keeps it:
    // initTestCase() sets false and then true, and uses both objects side by side afterwards.
    Mode modeOf(bool staged)
    {
        OfficeBackend& backend = m_office->backend();
        backend.setStagedImport(staged);
        return backend.office().connect();
    }

    static void addModeRows()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("held back") << true;
        QTest::newRow("at once") << false;
    }

    void useMode(bool staged) { m_mode = staged ? &m_staged : &m_direct; }

    std::shared_ptr<CalcDocument> newDocument() { return (*m_mode)->newDocument(); }

    // Positions count from 0. A paste goes into the sheet that is shown, so showing has to come
    // first.
    static void place(CalcDocument& document, int position)
    {
        const auto view = document.view();
        view->showSheet(position);
        view->placeCopiedWorksheet();
    }

    /// The run's last step on a document, where held-back pastes arrive.
    static void finish(CalcDocument& document) { QVERIFY(document.complete({}).misplaced.isEmpty()); }

    /// Every worksheet of the workbook, last first, each to the front under `prefix + its name`; or
    /// (`appended`) first first, each behind the sheets there.
    void transfer(
        CalcDocument& document, const QString& path, const QString& prefix = QString(), bool appended = false)
    {
        const auto workbook = m_office->backend().reader().open(path);
        const int count = workbook->worksheetCount();
        for (int i = 0; i < count; ++i) {
            // Taking the last worksheet first keeps the order when each goes to the front: of
            // three, 3, 2 and 1 are inserted at position 0 and end up as 1, 2, 3. Appending keeps
            // it by taking 1, 2, 3.
            const auto worksheet = workbook->worksheet(appended ? i + 1 : count - i);
            worksheet->copyCells();
            // Asked again for each worksheet, since every insert moves the end by one.
            const int position = appended ? document.sheetCount() : 0;
            document.insertNewByName(prefix + worksheet->name(), position);
            place(document, position);
        }
        // Closed right after the last paste was asked for. A document with pastes held back has to
        // keep what it still needs of the workbook by itself.
        workbook->close();
    }

    // Compares cell by cell from row 0 and column 0, with limits that are not included. A failed
    // check returns from this helper only: the test is marked as failed but goes on with its next
    // statement.
    static void compareCells(DocumentContent& source, DocumentContent& target, const QString& sheet,
        const QString& targetSheet, int rows, int columns)
    {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const CellContent expected = source.cell(sheet, r, c);
                const CellContent actual = target.cell(targetSheet, r, c);
                // Names the cell in the failure message, which would otherwise be the same for
                // every step of the loop.
                const QByteArray where
                    = QStringLiteral("%1 row %2 column %3").arg(targetSheet).arg(r).arg(c).toUtf8();
                QVERIFY2(actual.formula == expected.formula, where);
                QVERIFY2(actual.value == expected.value, where);
                QVERIFY2(actual.string == expected.string, where);
                QVERIFY2(actual.bold == expected.bold, where);
                QVERIFY2(actual.comment == expected.comment, where);
            }
        }
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        // Holding back has to be the default of the options, checked before modeOf() changes the
        // setting.
        QVERIFY(m_office->options().stagedImport);
        // The direct mode is made first, so the backend is left with staging switched on for
        // whatever connects later.
        m_direct = modeOf(false);
        m_staged = modeOf(true);
        m_office->kit().createWorkbook(
            SampleWorkbooks::mixed(), m_office->path(QStringLiteral("mixed.xlsx")));
        // The same content in the older format, so that one set of expectations covers both ways
        // of reading a workbook.
        m_office->kit().createWorkbook(SampleWorkbooks::mixed(), m_office->path(QStringLiteral("mixed.xls")));
    }

    void cleanupTestCase()
    {
        // Both office objects go before the fixture, so that neither outlives the backend it came
        // from.
        m_staged = {};
        m_direct = {};
        m_office.reset();
    }

    void init() { useMode(true); }

    void transfersEveryWorksheet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("staged");
        // The run removes the initial sheets before the held-back pastes arrive; the other order keeps a
        // sheet that has to move behind the imported ones.
        QTest::addColumn<bool>("initialRemovedFirst");
        QTest::addColumn<bool>("appended");
        // Whether the document still holds the workbook open once the run closed it.
        QTest::addColumn<bool>("workbookHeld");
        for (const char* file : { "mixed.xlsx", "mixed.xls" }) {
            // Sheets put in front are still waiting for their cells when the run closes the
            // workbook, which is why the last column expects it to be held here and not in the
            // appended or direct rows.
            QTest::newRow(QByteArray(file).append(", held back").constData())
                << QString::fromLatin1(file) << true << true << false << true;
            QTest::newRow(QByteArray(file).append(", held back, initial sheet removed last").constData())
                << QString::fromLatin1(file) << true << false << false << true;
            // Appended to a staged document, each worksheet arrives at its paste.
            QTest::newRow(QByteArray(file).append(", appended").constData())
                << QString::fromLatin1(file) << true << true << true << false;
            QTest::newRow(QByteArray(file).append(", appended, initial sheet removed last").constData())
                << QString::fromLatin1(file) << true << false << true << false;
            QTest::newRow(QByteArray(file).append(", at once").constData())
                << QString::fromLatin1(file) << false << true << false << false;
        }
    }

    void transfersEveryWorksheet()
    {
        QFETCH(QString, file);
        QFETCH(bool, staged);
        QFETCH(bool, initialRemovedFirst);
        QFETCH(bool, appended);
        QFETCH(bool, workbookHeld);
        useMode(staged);
        const QString path = m_office->path(file);
        SpreadsheetKit& kit = m_office->kit();
        // Later counts are compared with this one and not with fixed numbers, so documents that
        // were already open do not matter.
        const int documentsBefore = kit.openDocumentCount();

        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        transfer(*document, path, QString(), appended);
        // One more for the target document, and a second one where the workbook is still held for
        // pastes to come.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + (workbookHeld ? 2 : 1));
        if (initialRemovedFirst) {
            session.RemoveInitialSheets(*document);
            finish(*document);
        } else {
            finish(*document);
            session.RemoveInitialSheets(*document);
        }

        QCOMPARE(document->sheetNames(),
            (QStringList { QStringLiteral("Data"), QStringLiteral("Grüße"), QStringLiteral("Last") }));
        // The last jump went to the first sheet, or the last one appended.
        QCOMPARE(kit.shownSheet(*document), appended ? QStringLiteral("Last") : QStringLiteral("Data"));
        // Opened again only now, after the count above, and read through the same interface as the
        // target, so that both sides are compared in the same terms.
        auto source = kit.open(path);
        const auto target = kit.read(*document);
        // Six rows by eight columns take in the sum in E1, the merged cells and the hidden column
        // 7 that are checked one by one below.
        compareCells(*source, *target, QStringLiteral("Data"), QStringLiteral("Data"), 6, 8);
        compareCells(*source, *target, QStringLiteral("Grüße"), QStringLiteral("Grüße"), 3, 2);
        compareCells(*source, *target, QStringLiteral("Last"), QStringLiteral("Last"), 1, 1);

        // What the sample holds, so the comparison above is not one of empty sheets.
        const CellContent product = target->cell(QStringLiteral("Data"), 1, 3);
        QCOMPARE(product.formula, QStringLiteral("=B2*C2"));
        QCOMPARE(product.value, 1.5);
        QVERIFY(product.bold);
        // Row 0, column 4 is E1, which sums up B2:B5.
        QCOMPARE(target->cell(QStringLiteral("Data"), 0, 4).value, 18.0);
        QCOMPARE(target->cell(QStringLiteral("Data"), 0, 0).comment, QStringLiteral("Fruit sold"));
        QVERIFY(target->cell(QStringLiteral("Data"), 0, 0).bold);
        QVERIFY(!target->cell(QStringLiteral("Data"), 1, 0).bold);
        QCOMPARE(target->cell(QStringLiteral("Grüße"), 0, 0).string, QStringLiteral("Grüße ✓"));
        QCOMPARE(target->cell(QStringLiteral("Last"), 0, 0).value, 42.0);

        // QRect takes the column first: x 5, y 0, two wide and two high is F1:G2. A cell that is
        // not merged gives an empty rectangle.
        QCOMPARE(target->mergedRange(QStringLiteral("Data"), 0, 5), QRect(5, 0, 2, 2));
        QCOMPARE(target->mergedRange(QStringLiteral("Data"), 0, 4), QRect());
        QVERIFY(target->isColumnHidden(QStringLiteral("Data"), 7));
        QVERIFY(!target->isColumnHidden(QStringLiteral("Data"), 6));
        QCOMPARE(
            target->columnWidth(QStringLiteral("Data"), 0), source->columnWidth(QStringLiteral("Data"), 0));
        QCOMPARE(target->rowHeight(QStringLiteral("Data"), 0), source->rowHeight(QStringLiteral("Data"), 0));
        // Equal sizes on both sides could still both be wrong, so the width is also held against
        // the one the sample asks for. The margin of 100 allows for rounding in the file format.
        QVERIFY(
            qAbs(target->columnWidth(QStringLiteral("Data"), 0) - SampleWorkbooks::WideColumnWidth) < 100);
        QVERIFY(qAbs(target->rowHeight(QStringLiteral("Data"), 0) - SampleWorkbooks::TallRowHeight) < 100);
        // An ordinary column has to be clearly narrower, or a width applied to the whole sheet
        // would pass as well.
        QVERIFY(target->columnWidth(QStringLiteral("Data"), 1) < SampleWorkbooks::WideColumnWidth - 500);

        // Let go before the last count, which has to be back at the number from the start.
        source.reset();
        m_office->kit().close(*document);
        QCOMPARE(kit.openDocumentCount(), documentsBefore);
    }

    void pasteFillsTheSheetJumpedTo_data()
    {
        QTest::addColumn<int>("sheetNumber");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<bool>("appended");
        // Counts from 1 like sheetNumber, in the final order of the sheets. The last member of
        // each tuple below is the value for the appended rows.
        QTest::addColumn<int>("filled");
        // Showing a sheet the document does not have changes nothing: the paste fills the sheet shown,
        // the initial one (first when the new sheets are appended, last when they are put in front).
        const QList<std::tuple<const char*, int, int, int>> rows { { "first", 1, 1, 1 },
            { "middle", 2, 2, 2 }, { "last", 3, 3, 3 }, { "beyond the last", 4, 3, 1 } };
        for (const auto& [name, number, filled, filledAppended] : rows) {
            QTest::newRow(QByteArray(name).append(", held back").constData())
                << number << true << false << filled;
            // The middle one is the first appended, the last one is not.
            QTest::newRow(QByteArray(name).append(", appended").constData())
                << number << true << true << filledAppended;
            QTest::newRow(QByteArray(name).append(", at once").constData())
                << number << false << false << filled;
        }
    }

    void pasteFillsTheSheetJumpedTo()
    {
        QFETCH(int, sheetNumber);
        QFETCH(bool, staged);
        QFETCH(bool, appended);
        QFETCH(int, filled);
        useMode(staged);
        const QString path = m_office->path(QStringLiteral("single.xlsx"));
        m_office->kit().createWorkbook(SampleWorkbooks::single(QStringLiteral("Source")), path);

        const auto document = newDocument();
        QStringList names;
        if (appended) {
            // Positions 1 and 2 lie behind the initial sheet, so these two are appended.
            document->insertNewByName(QStringLiteral("A"), 1);
            document->insertNewByName(QStringLiteral("B"), 2);
            names = QStringList { QStringLiteral("Sheet1"), QStringLiteral("A"), QStringLiteral("B") };
        } else {
            // Both go to the front, so inserting B and then A gives A, B, Sheet1.
            document->insertNewByName(QStringLiteral("B"), 0);
            document->insertNewByName(QStringLiteral("A"), 0);
            names = QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Sheet1") };
        }
        QCOMPARE(document->sheetNames(), names);
        QCOMPARE(document->sheetCount(), 3);
        QCOMPARE(document->sheetName(2), names[2]);

        const auto workbook = m_office->backend().reader().open(path);
        workbook->worksheet(1)->copyCells();
        // Sheet number 4 becomes position 3, one past the end of the three sheets, and leaves the
        // shown sheet as it was.
        place(*document, sheetNumber - 1);
        // Closed before finish(), so a paste that was held back has to deliver the cells although
        // the reader has already let go of the workbook.
        workbook->close();
        finish(*document);

        QCOMPARE(document->sheetNames(), names);
        const auto content = m_office->kit().read(*document);
        for (int i = 0; i < names.size(); ++i) {
            // The index counts from 0 and the expectation from 1: with 2 expected, only names[1]
            // holds the text, and the other two must have stayed empty.
            const QString expected = i + 1 == filled ? QStringLiteral("Source") : QString();
            QCOMPARE(content->cell(names[i], 0, 0).string, expected);
        }
        // The sheet that took the cells is also the one left on screen.
        QCOMPARE(m_office->kit().shownSheet(*document), names[filled - 1]);
        m_office->kit().close(*document);
    }

    void refusesNamesCalcRefuses_data()
    {
        QTest::addColumn<QString>("name");
        // A staged document keeps sheets appended at its end to itself until their paste: it must refuse
        // what the office would.
        QTest::addColumn<bool>("appended");
        // The last three rows are refused only because the test inserts "Taken" and "Ärger"
        // beforehand. The remaining ones are invalid in any document.
        const QList<std::pair<const char*, QString>> names { { "empty", QString() },
            { "colon", QStringLiteral("a:b") }, { "backslash", QStringLiteral("a\\b") },
            { "slash", QStringLiteral("a/b") }, { "question mark", QStringLiteral("a?b") },
            { "asterisk", QStringLiteral("a*b") }, { "opening bracket", QStringLiteral("a[b") },
            { "closing bracket", QStringLiteral("a]b") }, { "leading apostrophe", QStringLiteral("'ab") },
            { "trailing apostrophe", QStringLiteral("ab'") }, { "same name", QStringLiteral("Taken") },
            { "same name, other case", QStringLiteral("tAKEN") },
            { "same name, other case, not ASCII", QStringLiteral("ÄRGER") } };
        for (const auto& [row, name] : names) {
            QTest::newRow(row) << name << false;
            QTest::newRow(QByteArray(row).append(", appended").constData()) << name << true;
        }
    }

    void refusesNamesCalcRefuses()
    {
        QFETCH(QString, name);
        QFETCH(bool, appended);
        const auto document = newDocument();
        // Position 1 and then 2 lie behind the initial sheet. Otherwise both go to the front,
        // where the office holds them at once.
        document->insertNewByName(QStringLiteral("Taken"), appended ? 1 : 0);
        document->insertNewByName(QStringLiteral("Ärger"), appended ? 2 : 0);
        // Compared again at the end, to show that a refused name leaves no sheet behind.
        const QStringList before = document->sheetNames();
        try {
            document->insertNewByName(name, appended ? document->sheetCount() : 0);
            QFAIL("the name was accepted");
        } catch (const OfficeLost&) {
            // Handlers are tried in order, so a lost office is sorted out here before the general
            // one could take it for a proper refusal.
            QFAIL("a refused name was taken for a lost office");
        } catch (const Failure& failure) {
            // The report must say what went wrong, not only where in the office's sources.
            QVERIFY2(
                !failure.description().startsWith(QLatin1String("at ")), qPrintable(failure.description()));
            QVERIFY(!failure.description().isEmpty());
        }
        QCOMPARE(document->sheetNames(), before);
        m_office->kit().close(*document);
    }

    // A store that fails in our words names the file as data, and says the same without it for a line
    // led by the file; the office's own words (its message names the file as a URL) are kept whole and
    // claim no file.
    void failedStoreNamesTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("withoutFile");
        // The test writes plain.txt as an ordinary file, so nothing can be stored beneath it. An
        // empty second value marks the row whose message comes from the office itself.
        QTest::newRow("a file for its folder") << QStringLiteral("plain.txt/merged.ods") << QString();
        QTest::newRow("unknown type")
            << QStringLiteral("merged.unknown") << QStringLiteral("Cannot store: unknown file type.");
    }
    void failedStoreNamesTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, withoutFile);
        const QString target = m_office->path(name);
        QFile plain(m_office->path(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("x") == 1);
        plain.close();
        const auto document = newDocument();
        // Closes the document on each way out, since QFAIL and failing checks return early.
        const auto closed = qScopeGuard([&] { m_office->kit().close(*document); });
        try {
            m_office->kit().store(*document, target);
            QFAIL("stored");
        } catch (const OfficeLost& lost) {
            QFAIL(qPrintable(lost.description()));
        } catch (const Failure& failure) {
            if (withoutFile.isEmpty()) {
                QVERIFY2(
                    !failure.isUnexplained() && !failure.names(target), qPrintable(failure.description()));
                // Without a file attached there is nothing to leave out, so the whole description
                // comes back.
                QCOMPARE(failure.withoutFile(), failure.description());
            } else {
                QVERIFY(failure.names(target));
                // The text shows the path with the platform's separators, while names() is asked
                // with the path as it was given.
                QVERIFY2(failure.description().contains(QDir::toNativeSeparators(target)),
                    qPrintable(failure.description()));
                QCOMPARE(failure.withoutFile(), withoutFile);
            }
        }
        // A failed store must not leave a partial file at the target either.
        QVERIFY(!QFileInfo::exists(target));
    }

    void acceptsUnusualNames()
    {
        const auto document = newDocument();
        // An apostrophe is refused only at the start or the end of a name, so "it's" has to pass.
        // The last name has 31 characters, the most that Excel allows.
        const QStringList names { QStringLiteral("it's"), QStringLiteral("Ünïcødé ✓"),
            QStringLiteral("a b (2)"), QString(31, QLatin1Char('x')) };
        for (const QString& name : names)
            document->insertNewByName(name, document->sheetCount());
        // mid(1) skips the initial sheet, which stays in front of the appended ones.
        QCOMPARE(document->sheetNames().mid(1), names);
        // A staged document's appended sheets are the office's once it is complete.
        finish(*document);
        QCOMPARE(m_office->kit().read(*document)->sheetNames().mid(1), names);
        m_office->kit().close(*document);
    }

    void initialSheetsAreRememberedAndRemoved()
    {
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        QCOMPARE(session.initialSheetNames, QStringList { QStringLiteral("Sheet1") });
        // These inserts push the initial sheet from position 0 to 2, so it can only be found again
        // by the remembered name.
        document->insertNewByName(QStringLiteral("Two"), 0);
        document->insertNewByName(QStringLiteral("One"), 0);
        session.RemoveInitialSheets(*document);
        QCOMPARE(document->sheetNames(), (QStringList { QStringLiteral("One"), QStringLiteral("Two") }));
        QCOMPARE(document->sheetCount(), 2);
        QCOMPARE(document->sheetName(1), QStringLiteral("Two"));
        m_office->kit().close(*document);
    }

    void anAppendedSheetIsRemovedBeforeItsPaste()
    {
        const auto document = newDocument();
        // Nothing is pasted into these sheets, so they are still pending in the document when one
        // is removed from their middle.
        for (const QString& name : { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") })
            document->insertNewByName(name, document->sheetCount());
        document->removeByName(QStringLiteral("B"));
        // An unknown name has to fail here as well, where the document looks among its pending
        // sheets besides those of the office.
        QVERIFY_THROWS_EXCEPTION(Failure, document->removeByName(QStringLiteral("Nope")));
        const QStringList expected { QStringLiteral("Sheet1"), QStringLiteral("A"), QStringLiteral("C") };
        QCOMPARE(document->sheetNames(), expected);
        // C moved up from position 3 to 2 when B went, so position 3 is now past the end and has
        // to fail.
        QCOMPARE(document->sheetName(2), QStringLiteral("C"));
        QVERIFY_THROWS_EXCEPTION(Failure, document->sheetName(3));
        finish(*document);
        // Read from the office this time: B must not turn up again when the pending sheets are
        // handed over.
        QCOMPARE(m_office->kit().read(*document)->sheetNames(), expected);
        m_office->kit().close(*document);
    }

    void removingAnUnknownSheetFails()
    {
        const auto document = newDocument();
        QVERIFY_THROWS_EXCEPTION(Failure, document->removeByName(QStringLiteral("Nope")));
        // Position 5 lies past the single sheet. Neither failure may change the list of names.
        QVERIFY_THROWS_EXCEPTION(Failure, document->sheetName(5));
        QCOMPARE(document->sheetNames(), QStringList { QStringLiteral("Sheet1") });
        m_office->kit().close(*document);
    }

    void pasteFromAClosedWorkbookFailsWithoutStraySheets_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::addColumn<bool>("appended");
        QTest::newRow("held back") << true << false;
        QTest::newRow("appended") << true << true;
        QTest::newRow("at once") << false << false;
    }

    void pasteFromAClosedWorkbookFailsWithoutStraySheets()
    {
        QFETCH(bool, staged);
        QFETCH(bool, appended);
        useMode(staged);
        const qint64 pid = m_office->backend().officePid();
        const QString path = m_office->path(QStringLiteral("closed.xlsx"));
        m_office->kit().createWorkbook(SampleWorkbooks::single(QStringLiteral("Gone")), path);
        const auto document = newDocument();
        const int position = appended ? 1 : 0;
        document->insertNewByName(QStringLiteral("Target"), position);

        const auto workbook = m_office->backend().reader().open(path);
        workbook->worksheet(1)->copyCells();
        // Closed between copying and pasting, whereas transfer() closes only after its pastes were
        // asked for. The copied worksheet therefore has no source left.
        workbook->close();
        try {
            place(*document, position);
            QFAIL("pasted from a closed workbook");
        } catch (const OfficeLost&) {
            QFAIL("a closed workbook was taken for a lost office");
        } catch (const Failure&) { }
        // Completing still has to work and report no misplaced sheet: the refused paste was
        // already reported to its caller and must not be tried again.
        finish(*document);
        const QStringList expected = appended
            ? QStringList { QStringLiteral("Sheet1"), QStringLiteral("Target") }
            : QStringList { QStringLiteral("Target"), QStringLiteral("Sheet1") };
        // The target sheet stays, empty, at its position. Both the document's own list and the
        // office's are checked, so that a sheet brought in for the paste cannot remain unseen.
        QCOMPARE(document->sheetNames(), expected);
        QCOMPARE(m_office->kit().read(*document)->sheetNames(), expected);
        // The same pid shows that the failure was handled without the office being replaced.
        QCOMPARE(m_office->backend().officePid(), pid);
        m_office->kit().close(*document);
    }

    void manyTransfersIntoOneDocument_data() { addModeRows(); }

    void manyTransfersIntoOneDocument()
    {
        QFETCH(bool, staged);
        useMode(staged);
        // Each transfer imports beside the active sheet and swaps it in. Sheets of this size made a
        // headless office crash within a few dozen transfers while its window was painted.
        const qint64 pid = m_office->backend().officePid();
        const QString path = m_office->path(QStringLiteral("large.xlsx"));
        // Three sheets of 1000 rows and 8 columns, so the last cell is at row 999, column 7.
        m_office->kit().createWorkbook(SampleWorkbooks::large(3, 1000, 8), path);
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        const int rounds = 34;
        // The prefix of each round keeps the names apart, because the same three worksheets come
        // again and Calc refuses a name twice.
        for (int round = 0; round < rounds; ++round)
            transfer(*document, path, QStringLiteral("R%1 ").arg(round));
        session.RemoveInitialSheets(*document);
        finish(*document);

        const QStringList names = document->sheetNames();
        // 34 rounds of three sheets make 102.
        QCOMPARE(names.size(), rounds * 3);
        // Each round goes in front of the one before, so the list starts with "R33 Big 1" and ends
        // with "R0 Big 3".
        QCOMPARE(names.first(), QStringLiteral("R%1 Big 1").arg(rounds - 1));
        QCOMPARE(names.last(), QStringLiteral("R0 Big 3"));
        const auto content = m_office->kit().read(*document);
        // One round from the middle stands for the others. Cell B1 holds the number of the sheet,
        // which tells whether the three were mixed up.
        for (int sheet = 1; sheet <= 3; ++sheet) {
            const QString name = QStringLiteral("R7 Big %1").arg(sheet);
            QCOMPARE(content->cell(name, 0, 1).value, double(sheet));
            // Numbers follow row * 8 + column, so the last cell holds 999 * 8 + 7 = 7999. Column 0
            // holds text that counts rows from 1.
            QCOMPARE(content->cell(name, 999, 7).value, double(999 * 8 + 7));
            QCOMPARE(content->cell(name, 999, 0).string, QStringLiteral("row 1000"));
        }
        // The same process has to have lasted through all the transfers.
        QCOMPARE(m_office->backend().officePid(), pid);
        m_office->kit().close(*document);
    }

    void workbooksBeyondTheHeldLimitAreCopiedAside()
    {
        // One workbook may stay open for the document: each further one's sheets go to the staging
        // document, except the sheets with links to their own workbook, which keep theirs open.
        SpreadsheetKit& kit = m_office->kit();
        const int documentsBefore = kit.openDocumentCount();
        QStringList paths;
        for (const QString& name :
            { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") }) {
            paths << m_office->path(name + QStringLiteral(".xlsx"));
            kit.createWorkbook(SampleWorkbooks::single(name), paths.last());
        }
        const QString linked = m_office->path(QStringLiteral("linked.xlsx"));
        SheetSpec data;
        data.name = QStringLiteral("Data");
        // Row 1, column 1 is B2. Summary doubles it, so its A1 is 10 as long as the link between
        // the two sheets holds.
        data.cells = { CellSpec { 1, 1, 5.0, false, QString() } };
        SheetSpec summary;
        summary.name = QStringLiteral("Summary");
        summary.cells = { CellSpec { 0, 0, QStringLiteral("=$Data.B2*2"), false, QString() } };
        kit.createWorkbook(WorkbookSpec { { data, summary }, QString() }, linked);
        // Second in the order One, linked, Two, Three, so that further workbooks arrive after the
        // linked one and put the limit to the test while it is open.
        paths.insert(1, linked);

        // The second argument is the number of workbooks that may stay open. connect() takes it
        // up, and the call after it restores the usual setting for later connections while this
        // office object keeps its limit.
        m_office->backend().setStagedImport(true, 1);
        Mode limited = m_office->backend().office().connect();
        m_office->backend().setStagedImport(true);
        // Points to a local variable, so it has to be set back before the test ends; after an
        // early return, init() does that before the next document is made.
        m_mode = &limited;
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        for (const QString& path : paths)
            transfer(*document, path);
        // The target, the staging document, the linked workbook and the one held last.
        QVERIFY2(
            kit.openDocumentCount() <= documentsBefore + 4, qPrintable(kit.openDocumentUrls().join(u' ')));
        finish(*document);
        session.RemoveInitialSheets(*document);
        m_mode = &m_staged;

        // Completing has closed the staging document and the held workbooks, so only the target is
        // left above the starting count.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);
        // Each workbook goes in front of the earlier ones but keeps its own order inside, so Data
        // still comes before Summary.
        QCOMPARE(document->sheetNames(),
            (QStringList { QStringLiteral("Three"), QStringLiteral("Two"), QStringLiteral("Data"),
                QStringLiteral("Summary"), QStringLiteral("One") }));
        const auto content = kit.read(*document);
        for (const QString& name : { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") })
            QCOMPARE(content->cell(name, 0, 0).string, name);
        QCOMPARE(content->cell(QStringLiteral("Data"), 1, 1).value, 5.0);
        // 5 doubled: the link survived although its workbook was handled differently from the
        // others.
        QCOMPARE(content->cell(QStringLiteral("Summary"), 0, 0).value, 10.0);
        kit.close(*document);
    }

    void oneSheetWorkbooksAreHeldTwentyAtMost()
    {
        // Each open workbook slows the loading of the next one, which a single sheet does not pay
        // for beyond twenty of them: older ones are copied aside, the newest stay open.
        SpreadsheetKit& kit = m_office->kit();
        const int documentsBefore = kit.openDocumentCount();
        QStringList names;
        // Four more than the twenty that may be held, so older ones have to be copied aside during
        // the run.
        for (int i = 1; i <= 24; ++i) {
            names << QStringLiteral("W%1").arg(i);
            kit.createWorkbook(SampleWorkbooks::single(names.last()),
                m_office->path(names.last() + QStringLiteral(".xlsx")));
        }
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        for (const QString& name : names)
            transfer(*document, m_office->path(name + QStringLiteral(".xlsx")));
        // The target, the staging document and the twenty workbooks held last.
        const int open = kit.openDocumentCount() - documentsBefore;
        QVERIFY2(open <= 22 && open >= 12, qPrintable(kit.openDocumentUrls().join(u' ')));
        finish(*document);
        session.RemoveInitialSheets(*document);

        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);
        QStringList expected = names;
        // Each workbook goes to the front, so the last one transferred, W24, comes first and W1
        // last.
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(document->sheetNames(), expected);
        const auto content = kit.read(*document);
        // Each sheet holds its own name, so a sheet filled from the wrong workbook would show.
        for (const QString& name : names)
            QCOMPARE(content->cell(name, 0, 0).string, name);
        kit.close(*document);
    }

    void storesTheMergedDocument_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("ods") << QStringLiteral("merged.ods");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx");
    }

    void storesTheMergedDocument()
    {
        QFETCH(QString, file);
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        // The source is the older Excel format for both rows; only the format written differs.
        transfer(*document, m_office->path(QStringLiteral("mixed.xls")));
        finish(*document);
        session.RemoveInitialSheets(*document);
        const QString path = m_office->path(file);
        m_office->kit().storeAndClose(*document, path);

        // Opened from the file again, so the checks see what was stored and not what the office
        // still had in memory.
        const auto stored = m_office->kit().open(path);
        QCOMPARE(stored->sheetNames(),
            (QStringList { QStringLiteral("Data"), QStringLiteral("Grüße"), QStringLiteral("Last") }));
        // The formula reads the same from either format, because the office translates it back
        // when loading.
        QCOMPARE(stored->cell(QStringLiteral("Data"), 0, 4).formula, QStringLiteral("=SUM(B2:B5)"));
    }

    void aSheetThatFailsToArriveIsReportedAlone_data()
    {
        QTest::addColumn<QString>("failing");
        // In the document's order: the first one is the sheet Calc must keep until another is in.
        QTest::newRow("first") << QStringLiteral("Three");
        QTest::newRow("middle") << QStringLiteral("Two");
        QTest::newRow("last") << QStringLiteral("One");
    }

    void aSheetThatFailsToArriveIsReportedAlone()
    {
        QFETCH(QString, failing);
        SpreadsheetKit& kit = m_office->kit();
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = kit.openDocumentCount();
        const QStringList names { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") };
        for (const QString& name : names)
            kit.createWorkbook(SampleWorkbooks::single(name), m_office->path(name + QStringLiteral(".xlsx")));
        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        for (const QString& name : names)
            transfer(*document, m_office->path(name + QStringLiteral(".xlsx")));
        // Gone behind the document's back while it held the workbook open for the sheet.
        const QString gone = m_office->path(failing + QStringLiteral(".xlsx"));
        // Closes the workbook that the document still needs for its held-back sheet, so that paste
        // has nothing to take from.
        kit.closeOpenDocument(gone);
        session.RemoveInitialSheets(*document);

        // The failure is returned in a list and not thrown, so one sheet that cannot be placed
        // does not keep the others from arriving.
        const QList<Failure> failures = document->complete({}).misplaced;
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().description(),
            QStringLiteral("Cannot put the imported sheet \"%1\" in place").arg(failing));
        // The workbook and the worksheet are carried beside the text, so a report can name them
        // without taking the description apart.
        QCOMPARE(failures.first().workbook(), QDir::toNativeSeparators(gone));
        QCOMPARE(failures.first().worksheet(), failing);
        // The office is still running, so the failure must not send the caller looking for a new
        // one.
        QVERIFY(failures.first().number() != ErrorNumber::OfficeLost);

        // The sheet stays empty in its place; every other one arrived.
        QCOMPARE(document->sheetNames(),
            (QStringList { QStringLiteral("Three"), QStringLiteral("Two"), QStringLiteral("One") }));
        const auto content = kit.read(*document);
        for (const QString& name : names)
            QCOMPARE(content->cell(name, 0, 0).string, name == failing ? QString() : name);
        QCOMPARE(m_office->backend().officePid(), pid);
        kit.close(*document);
        // Completing let go of the other workbooks too, even with one sheet failed.
        QCOMPARE(kit.openDocumentCount(), documentsBefore);
    }

    void aCompleteDocumentUndoesTheUsersEditsOnly_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::addColumn<bool>("linked");
        QTest::newRow("held back") << true << false;
        QTest::newRow("at once") << false << false;
        // Completing rewrites the links between the sheets: no step of the user's either.
        QTest::newRow("held back, links rewritten") << true << true;
        QTest::newRow("at once, links rewritten") << false << true;
    }

    void aCompleteDocumentUndoesTheUsersEditsOnly()
    {
        QFETCH(bool, staged);
        QFETCH(bool, linked);
        useMode(staged);
        SpreadsheetKit& kit = m_office->kit();
        const QString path = m_office->path(QStringLiteral("undo.xlsx"));
        SheetSpec data;
        data.name = QStringLiteral("Data");
        // B2 holds 5 and Summary doubles it to 10. The numbers are chosen so that an edit to 7
        // shows as 14.
        data.cells = { CellSpec { 1, 1, 5.0, false, QString() } };
        SheetSpec summary;
        summary.name = QStringLiteral("Summary");
        summary.cells = { CellSpec { 0, 0, QStringLiteral("=$Data.B2*2"), false, QString() } };
        kit.createWorkbook(WorkbookSpec { { data, summary }, QString() }, path);

        const auto document = newDocument();
        ImportSession session;
        session.RememberInitialSheets(*document);
        transfer(*document, path);
        session.RemoveInitialSheets(*document);
        // Left empty in the rows without links, so complete() is told of no sheets to connect.
        // Otherwise the one workbook lists both its sheets, under unchanged names because
        // transfer() ran without a prefix.
        QList<QList<SheetOrigin>> workbooks;
        if (linked)
            workbooks = { { SheetOrigin { path, QStringLiteral("Summary"), QStringLiteral("Summary") },
                SheetOrigin { path, QStringLiteral("Data"), QStringLiteral("Data") } } };
        QVERIFY(document->complete(workbooks).misplaced.isEmpty());

        const auto content = kit.read(*document);
        if (linked)
            QCOMPARE(content->cell(QStringLiteral("Summary"), 0, 0).formula, QStringLiteral("=$Data.B2*2"));
        // Undo has to be switched on for the user, but with nothing in it: neither the pastes nor
        // the rewritten links may be taken back one by one.
        QVERIFY(content->undoEnabled());
        QVERIFY(!content->canUndo());
        // The one edit made as a user would: B2 goes from 5 to 7, and a rewritten link carries
        // that on to Summary as 2 * 7 = 14.
        content->setValue(QStringLiteral("Data"), 1, 1, 7.0);
        QCOMPARE(content->cell(QStringLiteral("Data"), 1, 1).value, 7.0);
        if (linked)
            QCOMPARE(content->cell(QStringLiteral("Summary"), 0, 0).value, 14.0);
        QVERIFY(content->canUndo());
        content->undo();
        // Undoing brings back 5, and with it 10 in Summary, whether or not the links were
        // rewritten.
        QCOMPARE(content->cell(QStringLiteral("Data"), 1, 1).value, 5.0);
        QCOMPARE(content->cell(QStringLiteral("Summary"), 0, 0).value, 10.0);
        // The edit was the only step: the links stay pointed at the sheets.
        QVERIFY(!content->canUndo());
        if (linked)
            QCOMPARE(content->cell(QStringLiteral("Summary"), 0, 0).formula, QStringLiteral("=$Data.B2*2"));
        kit.close(*document);
    }

    // Qt runs the test functions in the order they are declared, so as the last one this sees
    // whatever any test before it left open. It lists the addresses and not just a count, so a
    // failure names the document.
    void nothingIsLeftOpen() { QCOMPARE(m_office->kit().openDocumentUrls(), QStringList()); }
};

QTEST_GUILESS_MAIN(TestOfficeTransfer)
#include "TestOfficeTransfer.moc"
