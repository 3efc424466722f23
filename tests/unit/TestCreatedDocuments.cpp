#include "base/EventLoop.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "mock/FakeOffice.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"

#include <QTest>

namespace {

using Groups = QList<QList<SheetOrigin>>;

/// "path:source>name" for every sheet, one text per workbook pass.
QStringList describe(const Groups& groups)
{
    QStringList texts;
    for (const QList<SheetOrigin>& group : groups) {
        QStringList sheets;
        for (const SheetOrigin& sheet : group)
            sheets << sheet.path + QLatin1Char(':') + sheet.sourceName + QLatin1Char('>') + sheet.sheetName;
        texts << sheets.join(QLatin1Char(' '));
    }
    return texts;
}

} // namespace

// What the import run records about the documents it made: the base of saving them and of pointing
// the links between sheets of one workbook at each other.
class TestCreatedDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init() { EventLoop::resetAbandoned(); }

    // A workbook listed twice is two passes; a continuation splits a pass between the documents.
    void passesPerDocument()
    {
        MemoryFileList files;
        FakeWindowState window;
        ScriptedDialogs dialogs;
        FakeOffice office;
        ImportSession session;
        RunOptions options;
        options.sheetLimit = 4;
        ImportRun run(files, window, dialogs, office, office, session, options);
        office.addWorkbook(QStringLiteral("w1"), QStringList { QStringLiteral("A"), QStringLiteral("B") });
        office.addWorkbook(QStringLiteral("w2"), QStringList { QStringLiteral("C") });
        for (const char* path : { "w1", "w1", "w2" })
            files.append(QString::fromLatin1(path));
        dialogs.answerMessage();
        run.run();
        QVERIFY(dialogs.done());

        const QList<ImportRun::CreatedDocument>& created = run.createdDocuments();
        QCOMPARE(created.size(), 2);
        QCOMPARE(office.documents().size(), 2);
        QCOMPARE(created[0].document, std::static_pointer_cast<CalcDocument>(office.documents()[0]));
        QCOMPARE(created[1].document, std::static_pointer_cast<CalcDocument>(office.documents()[1]));
        QCOMPARE(describe(created[0].workbooks),
            (QStringList { QStringLiteral("w1:B>B w1:A>A"), QStringLiteral("w1:B>B2") }));
        QCOMPARE(describe(created[1].workbooks),
            (QStringList { QStringLiteral("w1:A>A"), QStringLiteral("w2:C>C") }));
        QCOMPARE(office.documents()[0]->names(),
            (QStringList { QStringLiteral("B2"), QStringLiteral("A"), QStringLiteral("B") }));
    }

    // A sheet whose name is refused is recorded under the numbered name it took; a workbook that cannot be
    // opened records nothing.
    void onlyInsertedSheets()
    {
        MemoryFileList files;
        FakeWindowState window;
        ScriptedDialogs dialogs;
        FakeOffice office;
        ImportSession session;
        RunOptions options;
        options.sheetLimit = 4;
        ImportRun run(files, window, dialogs, office, office, session, options);
        office.addWorkbook(QStringLiteral("w1"), QStringList { QStringLiteral("A"), QStringLiteral("B") });
        files.append(QStringLiteral("w1"));
        files.append(QStringLiteral("missing"));
        office.failCall(QStringLiteral("insertNewByName"), 1, QStringLiteral("refused"));
        dialogs.answerMessage().answerMessage().answerMessage();
        run.run();
        QVERIFY(dialogs.done());
        QCOMPARE(run.createdDocuments().size(), 1);
        QCOMPARE(
            describe(run.createdDocuments()[0].workbooks), QStringList { QStringLiteral("w1:B>B2 w1:A>A") });

        // The next run starts a new record.
        files.clear();
        dialogs.answerMessage();
        run.run();
        QVERIFY(run.createdDocuments().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCreatedDocuments)
#include "TestCreatedDocuments.moc"
