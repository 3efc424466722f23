/*
 * Checks two functions of AddFilesDialog: selectionText, which packs the chosen paths into one
 * NUL-separated text of limited size, and run, which shows the dialog and appends the choice to a
 * list. The first is tested as a plain function from paths to text, including its limit of 30000
 * characters. The second gets its choice from ScriptedDialogs and is judged by the list
 * afterwards, the dialog captions and the reports. Each test builds its own objects, so nothing
 * that changes is shared between them.
 */
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "filelist/AddFilesDialog.h"
#include "filelist/MemoryFileList.h"
#include "mock/ScriptedDialogs.h"

#include <QSet>
#include <QtTest>

namespace {

// Where the report says the command lives, as the user sees it (and sends to support).
const QString Location = QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton1_Click ");
// Separates the folder from the names, and the names from each other, in the expected texts.
const QChar Nul = QChar(0);

QString tooManyText()
{
    return QStringLiteral(
        "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
}

/// A list whose append fails for chosen texts, as a control that refuses an entry would.
class RefusingList : public MemoryFileList
{
public:
    using MemoryFileList::MemoryFileList;
    // Throws before the base class stores the text, so a refused entry leaves no trace and later
    // ones still land in order.
    void append(const QString& text) override
    {
        if (refused.contains(text))
            throw Failure(QStringLiteral("Out of memory"), 7);
        MemoryFileList::append(text);
    }
    // Filled by the test before the run; an entry must equal the whole path to be refused.
    QSet<QString> refused;
};

} // namespace

class TestAddFilesDialog : public QObject
{
    Q_OBJECT

private slots:
    void selectionText_data();
    void selectionText();
    void selectionTextCapacity_data();
    void selectionTextCapacity();

    void run_data();
    void run();
    void tooManyFilesAppendsNothing();
    void failingAppendIsReportedAndTheRestIsAdded_data();
    void failingAppendIsReportedAndTheRestIsAdded();
};

// With one path the text is that path; with several it is the common folder, then each name after
// a NUL, in the order given.
void TestAddFilesDialog::selectionText_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("expected");

    QTest::newRow("cancel") << QStringList() << QString();
    QTest::newRow("one file") << QStringList { QStringLiteral("/data/Book 1.xls") }
                              << QStringLiteral("/data/Book 1.xls");
    QTest::newRow("one file in /") << QStringList { QStringLiteral("/a.xls") } << QStringLiteral("/a.xls");
    QTest::newRow("three files, dialog order") << QStringList { QStringLiteral("/data/c.xls"),
        QStringLiteral("/data/a.xlsx"), QStringLiteral("/data/b.xlsm") }
                                               << QStringLiteral("/data") + Nul + QStringLiteral("c.xls")
            + Nul + QStringLiteral("a.xlsx") + Nul + QStringLiteral("b.xlsm");
    // The common folder is just "/" and is kept as such, while a folder like /data has no trailing
    // separator.
    QTest::newRow("several in / keep the root separator")
        << QStringList { QStringLiteral("/a.xls"), QStringLiteral("/b.xls") }
        << QStringLiteral("/") + Nul + QStringLiteral("a.xls") + Nul + QStringLiteral("b.xls");
    // The common part ends at a whole folder name: /data and /database share the letters "/data"
    // but only "/" as a folder, so the rest of each path stays in its name.
    QTest::newRow("folders that share a prefix only")
        << QStringList { QStringLiteral("/data/a.xls"), QStringLiteral("/database/b.xls") }
        << QStringLiteral("/") + Nul + QStringLiteral("data/a.xls") + Nul + QStringLiteral("database/b.xls");
}

void TestAddFilesDialog::selectionText()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);
    QCOMPARE(AddFilesDialog::selectionText(paths), expected);
}

void TestAddFilesDialog::selectionTextCapacity_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("fits");

    // One slash and 29999 letters make exactly 30000 characters, the longest text accepted.
    const QString longest = QLatin1Char('/') + QString(29999, QLatin1Char('a'));
    QTest::newRow("one path of 30000") << QStringList { longest } << true;
    QTest::newRow("one path of 30001") << QStringList { longest + QLatin1Char('b') } << false;

    // "/d" + 2999 times (NUL + 9 characters) = 29992; NUL + a name of 7 characters makes 30000 exactly.
    QStringList several;
    // Padding the number to five digits keeps each name at 9 characters, for example 00007.xls,
    // which the sum above relies on.
    for (int i = 0; i < 2999; ++i)
        several.append(QStringLiteral("/d/%1.xls").arg(i, 5, 10, QLatin1Char('0')));
    QTest::newRow("several, 30000 exactly") << (QStringList(several) << QStringLiteral("/d/xy.xlsx")) << true;
    QTest::newRow("several, 30001") << (QStringList(several) << QStringLiteral("/d/xyz.xlsx")) << false;
}

void TestAddFilesDialog::selectionTextCapacity()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, fits);
    try {
        // Expected to throw when the text would be too long, so the lines after it serve the rows
        // that fit; a failure in such a row is caught below and shown with its description.
        const QString text = AddFilesDialog::selectionText(paths);
        QVERIFY2(fits, "a selection over the capacity was accepted");
        QCOMPARE(text.size(), 30000);
    } catch (const Failure& failure) {
        QVERIFY2(!fits, qPrintable(failure.description()));
        QCOMPARE(failure.number(), ErrorNumber::SelectionTooLarge);
    }
}

void TestAddFilesDialog::run_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("after");

    const QStringList two { QStringLiteral("/data/one.xls"), QStringLiteral("/data/two.xls") };
    QTest::newRow("cancel") << two << QStringList() << two;
    // The double slash must survive: a single path is appended without being normalized.
    QTest::newRow("one file, appended as returned")
        << two << QStringList { QStringLiteral("/data//odd.xls") }
        << (two + QStringList { QStringLiteral("/data//odd.xls") });
    QTest::newRow("three files in dialog order")
        << QStringList()
        << QStringList { QStringLiteral("/w/c.xls"), QStringLiteral("/w/a.XLSX"),
               QStringLiteral("/w/b.xlsm") }
        << QStringList { QStringLiteral("/w/c.xls"), QStringLiteral("/w/a.XLSX"),
               QStringLiteral("/w/b.xlsm") };
    QTest::newRow("several in / get one separator")
        << QStringList() << QStringList { QStringLiteral("/a.xls"), QStringLiteral("/b.xls") }
        << QStringList { QStringLiteral("/a.xls"), QStringLiteral("/b.xls") };
    // Here two.mid(1) is /data/two.xls and two.mid(0, 1) is /data/one.xls, so the result is one,
    // two, two, one.
    QTest::newRow("already listed is appended again")
        << two << QStringList { QStringLiteral("/data/two.xls"), QStringLiteral("/data/one.xls") }
        << (two + two.mid(1) + two.mid(0, 1));
    QTest::newRow("no existence or extension test")
        << QStringList() << QStringList { QStringLiteral("/no/such/folder/typed name.txt") }
        << QStringList { QStringLiteral("/no/such/folder/typed name.txt") };
    // Their only common folder is "/", and the list must still get each file under its own folder.
    QTest::newRow("names from two folders keep their full paths")
        << QStringList() << QStringList { QStringLiteral("/data/a.xls"), QStringLiteral("/other/b.xls") }
        << QStringList { QStringLiteral("/data/a.xls"), QStringLiteral("/other/b.xls") };
}

void TestAddFilesDialog::run()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, after);

    MemoryFileList list(before);
    ScriptedDialogs dialogs;
    dialogs.answerOpenFiles(chosen);
    AddFilesDialog::run(list, dialogs);

    QCOMPARE(list.texts(), after);
    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(
        dialogs.shown().first().title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(dialogs.shown().first().proposed, QStringLiteral("Excel Files (*.xl*)"));
}

// Each name has at least 80 + 1 + 4 = 85 characters, so 400 of them exceed 34000 even without the
// folder. That is above the limit of 30000, so the notice appears and the list keeps only its
// first entry.
void TestAddFilesDialog::tooManyFilesAppendsNothing()
{
    QStringList chosen;
    for (int i = 0; i < 400; ++i)
        chosen.append(QStringLiteral("/data/") + QString(80, QLatin1Char('n')) + QString::number(i)
            + QStringLiteral(".xls"));
    MemoryFileList list({ QStringLiteral("/kept.xls") });
    ScriptedDialogs dialogs;
    dialogs.setAppTitle(QStringLiteral("Mergeloft Test"));
    dialogs.answerOpenFiles(chosen).answerMessage();
    AddFilesDialog::run(list, dialogs);

    QCOMPARE(list.texts(), QStringList { QStringLiteral("/kept.xls") });
    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.shown().size(), 2);
    const ScriptedDialogs::Shown& notice = dialogs.shown().at(1);
    QCOMPARE(notice.text, tooManyText());
    QCOMPARE(notice.title, QStringLiteral("Mergeloft Test"));
    QCOMPARE(notice.buttons, Dialogs::Buttons::Ok);
    QCOMPARE(notice.icon, Dialogs::Icon::None);
}

// The lines column holds the number expected in each report: 122 for a single file, 140 for one of
// several.
void TestAddFilesDialog::failingAppendIsReportedAndTheRestIsAdded_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("one file") << QStringList { QStringLiteral("/w/bad.xls") } << QStringList()
                              << QList<int> { 122 };
    QTest::newRow("second of three") << QStringList { QStringLiteral("/w/a.xls"),
        QStringLiteral("/w/bad.xls"), QStringLiteral("/w/c.xls") }
                                     << QStringList { QStringLiteral("/w/a.xls"), QStringLiteral("/w/c.xls") }
                                     << QList<int> { 140 };
    // The failing path stands first and last, so it is refused twice, and b.xls between them is
    // still added.
    QTest::newRow("twice in one selection: one report per pass") << QStringList {
        QStringLiteral("/w/bad.xls"), QStringLiteral("/w/b.xls"), QStringLiteral("/w/bad.xls")
    } << QStringList { QStringLiteral("/w/b.xls") } << QList<int> { 140, 140 };
}

void TestAddFilesDialog::failingAppendIsReportedAndTheRestIsAdded()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, lines);

    RefusingList list;
    list.refused.insert(QStringLiteral("/w/bad.xls"));
    ScriptedDialogs dialogs;
    dialogs.answerOpenFiles(chosen);
    // Each expected report needs one scripted answer to its message box.
    for (int i = 0; i < lines.size(); ++i)
        dialogs.answerMessage();
    AddFilesDialog::run(list, dialogs);

    QCOMPARE(list.texts(), after);
    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    // Reports are compared in the order of the refused paths, each with its own line number.
    QStringList expected;
    for (int line : lines)
        expected.append(ErrorReport::compose(QStringLiteral("Out of memory"), Location, line));
    QCOMPARE(dialogs.messages(), expected);
    QCOMPARE(dialogs.shown().last().title, QStringLiteral("Application Error"));
    QCOMPARE(dialogs.shown().last().icon, Dialogs::Icon::Warning);
}

QTEST_GUILESS_MAIN(TestAddFilesDialog)
#include "TestAddFilesDialog.moc"
