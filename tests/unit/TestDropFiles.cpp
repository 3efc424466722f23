/*
 * Checks which list entries DropFiles::drop makes from dropped paths and what happens when the
 * list refuses one of them. One temporary tree of files, folders and a link is laid out before the
 * first test and then shared by the data rows, which name their paths relative to it. Ordinary
 * drops must give the expected entries without showing a dialog. In the failure rows a list that
 * throws on a chosen name takes the place of the normal one, and both the surviving entries and
 * the message shown are compared.
 */
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "filelist/DropFiles.h"
#include "filelist/MemoryFileList.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempTree.h"

#include <QtTest>

namespace {

// Where the report says the command lives, as the user sees it (and sends to support).
const QString Location = QStringLiteral("in Tallowmere2021/08/31.Form1.ListView1_OLEDragDrop ");

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

/// A list that refuses the entries whose text ends with a given name.
class RefusingList : public MemoryFileList
{
public:
    void append(const QString& text) override
    {
        // Entries are full paths, so comparing only the end lets a row name just the file. The
        // throw comes before the base class appends, so a refused entry never shows up in texts().
        if (text.endsWith(refusedName))
            throw Failure(QStringLiteral("Out of memory"), 7);
        MemoryFileList::append(text);
    }
    // Has to be set before the drop starts, because append reads it for each entry.
    QString refusedName;
};

} // namespace

class TestDropFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drop_data();
    void drop();
    void failuresAreReportedAndTheDropGoesOn_data();
    void failuresAreReportedAndTheDropGoesOn();

private:
    TempTree m_tree;
};

void TestDropFiles::initTestCase()
{
    QVERIFY(m_tree.isValid());
    // Data holds ~$Book2.xlsx and .lock beside its ordinary files; the rows below leave both out
    // of the expected entries. Deep.ods sits one folder further down to cover recursion.
    for (const char* file : { "Notes.txt", "Book1.xls", "Data/README", "Data/Book2.xlsx", "Data/~$Book2.xlsx",
             "Data/.lock", "Data/Sub/Deep.ods", "More/Book3.xls" })
        QVERIFY(m_tree.file(QString::fromLatin1(file)));
    QVERIFY(m_tree.link(QStringLiteral("LinkToMore"), m_tree.path(QStringLiteral("More"))));
}

void TestDropFiles::drop_data()
{
    // Paths of the drop and of the expected entries, relative to the tree ("=" marks a text used as is).
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("three files in the order supplied") << L({ "Notes.txt", "Book1.xls", "More/Book3.xls" })
                                                       << L({ "Notes.txt", "Book1.xls", "More/Book3.xls" });
    // The doubled slash and the relative path must come through unchanged, so the drop may neither
    // normalise a path nor check that the file exists.
    QTest::newRow("files appended as supplied, even when missing")
        << L({ "=/nowhere//Book.xls", "=relative.txt" }) << L({ "=/nowhere//Book.xls", "=relative.txt" });
    QTest::newRow("a folder: every file of its tree")
        << L({ "Data" }) << L({ "Data/Book2.xlsx", "Data/README", "Data/Sub/Deep.ods" });
    QTest::newRow("a folder given with a separator") << L({ "More/" }) << L({ "More/Book3.xls" });
    QTest::newRow("a folder, then a file")
        << L({ "More", "Notes.txt" }) << L({ "More/Book3.xls", "Notes.txt" });
    QTest::newRow("a file, then a folder")
        << L({ "Notes.txt", "More" }) << L({ "Notes.txt", "More/Book3.xls" });
    // Folders keep the order of the drop, More before Data, while the files of Data are expected
    // in name order.
    QTest::newRow("two folders") << L(
        { "More", "Data" }) << L({ "More/Book3.xls", "Data/Book2.xlsx", "Data/README", "Data/Sub/Deep.ods" });
    // The entry keeps the path through the link instead of the path of the folder it leads to.
    QTest::newRow("a link to a folder") << L({ "LinkToMore" }) << L({ "LinkToMore/Book3.xls" });
    QTest::newRow("a file already listed")
        << L({ "Book1.xls", "Book1.xls" }) << L({ "Book1.xls", "Book1.xls" });
}

void TestDropFiles::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, expected);
    const auto resolve = [this](const QStringList& relative) {
        QStringList result;
        for (const QString& r : relative)
            result.append(r.startsWith(QLatin1Char('=')) ? r.mid(1) : m_tree.path(r));
        return result;
    };
    ScriptedDialogs dialogs;
    // The entry already present shows that a drop adds after the existing entries and does not
    // replace them.
    MemoryFileList list { QStringList { QStringLiteral("first") } };
    DropFiles::drop(list, resolve(dropped), dialogs);
    QCOMPARE(list.texts(), QStringList { QStringLiteral("first") } + resolve(expected));
    QVERIFY(dialogs.shown().isEmpty());
}

void TestDropFiles::failuresAreReportedAndTheDropGoesOn_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a dropped file") << "Notes.txt" << 104
                                    << L({ "Data/Book2.xlsx", "Data/README", "Data/Sub/Deep.ods" });
    // README is refused in the middle of Data, yet Deep.ods after it and the next dropped path,
    // Notes.txt, must still arrive. The line expected in the report differs from the row above,
    // which tells the two places of failure apart.
    QTest::newRow("a file in a dropped folder")
        << "README" << 134 << L({ "Data/Book2.xlsx", "Data/Sub/Deep.ods", "Notes.txt" });
}

void TestDropFiles::failuresAreReportedAndTheDropGoesOn()
{
    QFETCH(QString, refused);
    QFETCH(int, line);
    QFETCH(QStringList, expected);
    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    RefusingList list;
    list.refusedName = refused;
    DropFiles::drop(
        list, { m_tree.path(QStringLiteral("Data")), m_tree.path(QStringLiteral("Notes.txt")) }, dialogs);

    QStringList paths;
    for (const QString& relative : expected)
        paths.append(m_tree.path(relative));
    QCOMPARE(list.texts(), paths);
    // Each row makes a single entry fail, so exactly one message is expected.
    QCOMPARE(dialogs.messages(),
        QStringList { ErrorReport::compose(QStringLiteral("Out of memory"), Location, line) });
    QVERIFY(dialogs.done());
}

QTEST_GUILESS_MAIN(TestDropFiles)
#include "TestDropFiles.moc"
