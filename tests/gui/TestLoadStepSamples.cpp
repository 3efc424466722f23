#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Settings.h"
#include "filelist/SampleFiles.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempTree.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Where the report says the command lives, as the user sees it (and sends to support).
const QString LoadLocation = QStringLiteral("in Tallowmere2021/08/31.Form1.Form_Load ");
const QString Question = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// Ways the store is broken before the window starts. In the first two a folder occupies the
// settings file's place; in the third the settings folder itself is a plain file.
enum class Store
{
    Unreadable,
    // The obstacle is removed while the first report is on show, so accesses after it reach a
    // working store.
    MendedDuringReport,
    FolderIsAFile
};

} // namespace

// What the load step records of the sample folder, seen from starting the real window on one settings store.
class TestLoadStepSamples : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartRecordsLaterStartsKeepTheRecord();
    void withoutSamplesTheRecordStaysEmptyUntilSomeAppear_data();
    void withoutSamplesTheRecordStaysEmptyUntilSomeAppear();
    void failingSettingsStoreAtStartUp_data();
    void failingSettingsStoreAtStartUp();

private:
    /// A program start: a new window on the given store, its load step run. Returns the window.
    std::unique_ptr<Form1> start(Settings& settings, ScriptedDialogs& dialogs);
    QStringList recorded(Settings& settings) const;
    QStringList listed(Form1& form) const;
    QString samplePath(const QString& name) const;

    std::unique_ptr<TempTree> m_tree;
    FakeOffice m_office;
};

void TestLoadStepSamples::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_tree->folder(QStringLiteral("program")));
    // The abandoned state belongs to no window or test object, so it is cleared on both sides of a
    // row and cannot carry into the next one.
    EventLoop::resetAbandoned();
}

void TestLoadStepSamples::cleanup()
{
    EventLoop::resetAbandoned();
    m_tree.reset();
}

std::unique_ptr<Form1> TestLoadStepSamples::start(Settings& settings, ScriptedDialogs& dialogs)
{
    // The office fake fills two places, the office suite and the workbook reader. Declare the
    // dialogs and settings before the returned window, so that they are destroyed after it.
    auto form = std::make_unique<Form1>(
        Form1::Services { dialogs, settings, m_office, m_office, m_tree->path(QStringLiteral("program")) });
    if (!form->Form_Load())
        return nullptr;
    return form;
}

QStringList TestLoadStepSamples::recorded(Settings& settings) const
{
    const QString plain
        = SampleFiles::Unscramble(settings.get(Settings::Snapshot), SampleFiles::ScrambleKey());
    return plain.isEmpty() ? QStringList() : plain.split(QLatin1Char('|'));
}

QStringList TestLoadStepSamples::listed(Form1& form) const
{
    auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
    QStringList texts;
    for (int position = 1; position <= list->count(); ++position)
        texts.append(list->text(position));
    return texts;
}

QString TestLoadStepSamples::samplePath(const QString& name) const
{
    return m_tree->path(QStringLiteral("program/Samples/") + name);
}

void TestLoadStepSamples::firstStartRecordsLaterStartsKeepTheRecord()
{
    const QStringList names { QStringLiteral("Budget.xlsx"), QStringLiteral("inventory.xls"),
        QStringLiteral("Sales 2025.xlsx") };
    for (const QString& name : names)
        QVERIFY(m_tree->file(QStringLiteral("program/Samples/") + name));
    const QStringList samples { samplePath(names.at(0)), samplePath(names.at(1)), samplePath(names.at(2)) };
    Settings settings(m_tree->path(QStringLiteral("config")));

    ScriptedDialogs first;
    QVERIFY(start(settings, first));
    QVERIFY(first.shown().isEmpty());
    const QString stored = settings.get(Settings::Snapshot);
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QStringLiteral("Samples")));
    QCOMPARE(SampleFiles::Unscramble(stored, SampleFiles::ScrambleKey()), samples.join(QLatin1Char('|')));

    // A file that would sort first arrives: the record is not made again.
    QVERIFY(m_tree->file(QStringLiteral("program/Samples/Added later.xlsx")));
    ScriptedDialogs second;
    second.answerMessage(Dialogs::Answer::No);
    auto form = start(settings, second);
    QVERIFY(form);
    QCOMPARE(settings.get(Settings::Snapshot), stored);

    form->findChild<QPushButton*>(QStringLiteral("PushButton11"))->click();
    QCOMPARE(listed(*form), samples);
    QCOMPARE(second.messages(), QStringList { Question });
    QVERIFY(second.done());
}

void TestLoadStepSamples::withoutSamplesTheRecordStaysEmptyUntilSomeAppear_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("no sample folder") << false;
    QTest::newRow("sample folder with only a sub-folder") << true;
}

void TestLoadStepSamples::withoutSamplesTheRecordStaysEmptyUntilSomeAppear()
{
    QFETCH(bool, folderExists);
    if (folderExists)
        QVERIFY(m_tree->folder(QStringLiteral("program/Samples/Old")));
    Settings settings(m_tree->path(QStringLiteral("config")));

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::Yes);
    auto form = start(settings, dialogs);
    QVERIFY(form);
    // The record was made, and it is empty.
    QVERIFY(settings.contains(Settings::Snapshot));
    QCOMPARE(settings.get(Settings::Snapshot), QString());

    form->findChild<QPushButton*>(QStringLiteral("PushButton11"))->click();
    QCOMPARE(listed(*form), QStringList());
    QCOMPARE(dialogs.messages(), QStringList { Question });
    QCOMPARE(dialogs.shown().first().title, QStringLiteral("Mergeloft"));
    QCOMPARE(dialogs.openedUrls(), QList<QUrl> { QUrl::fromLocalFile(samplePath(QString())) });
    QVERIFY(dialogs.done());

    // While the record is empty every start looks again.
    QVERIFY(m_tree->file(QStringLiteral("program/Samples/Team B.xlsx")));
    QVERIFY(m_tree->file(QStringLiteral("program/Samples/Team A.xlsx")));
    ScriptedDialogs later;
    QVERIFY(start(settings, later));
    QCOMPARE(recorded(settings),
        (QStringList {
            samplePath(QStringLiteral("Team A.xlsx")), samplePath(QStringLiteral("Team B.xlsx")) }));
    QVERIFY(later.shown().isEmpty());
}

void TestLoadStepSamples::failingSettingsStoreAtStartUp_data()
{
    QTest::addColumn<Store>("store");
    // One entry per report, in order. In the first row 108 and 124 occur twice because the read
    // fails and then the write of the new record; 132 and 134 are the reads of the two naming
    // options.
    QTest::addColumn<QList<int>>("reportedLines");
    QTest::addColumn<bool>("recorded");

    // Each failing read is reported and the record is still made; writing fails too, so again a report.
    QTest::newRow("settings file unreadable")
        << Store::Unreadable << QList<int> { 108, 108, 124, 124, 132, 134 } << false;
    // The read at 108 fails, and the record made behind it lands: 124 finds it and records nothing.
    QTest::newRow("settings file readable again after the first report")
        << Store::MendedDuringReport << QList<int> { 108 } << true;
    // Reading finds nothing to read; the record fails to write, at 108 and again at 124.
    QTest::newRow("settings folder is a file") << Store::FolderIsAFile << QList<int> { 108, 124 } << false;
}

void TestLoadStepSamples::failingSettingsStoreAtStartUp()
{
    QFETCH(Store, store);
    QFETCH(QList<int>, reportedLines);
    QFETCH(bool, recorded);
    for (const char* name : { "Budget.xlsx", "Inventory.xls", "Sales 2025.xlsx" })
        QVERIFY(m_tree->file(QStringLiteral("program/Samples/") + QLatin1String(name)));

    QString folder = m_tree->path(QStringLiteral("config"));
    if (store == Store::FolderIsAFile) {
        QVERIFY(m_tree->file(QStringLiteral("config")));
    } else {
        // A folder where the settings file belongs: neither reading nor writing it works.
        QVERIFY(m_tree->folder(
            QStringLiteral("config/") + Settings::applicationName() + QStringLiteral(".conf")));
    }
    Settings settings(folder);
    const QString blocked
        = store == Store::FolderIsAFile ? folder : settings.filePath(Settings::applicationName());

    ScriptedDialogs dialogs;
    for (qsizetype i = 0; i < reportedLines.size(); ++i)
        dialogs.answerMessage();
    if (store == Store::MendedDuringReport) {
        // Runs while a message is being shown, and that message is already counted in shown(), so
        // size 1 means the first report. Removing the folder at this moment lets the write after
        // the failed read succeed.
        dialogs.onShow = [&](const ScriptedDialogs::Shown&) {
            if (dialogs.shown().size() == 1)
                QDir(blocked).removeRecursively();
        };
    }

    auto form = start(settings, dialogs);
    QVERIFY(form);
    QVERIFY(dialogs.done());
    QList<int> lines;
    for (const ScriptedDialogs::Shown& shown : dialogs.shown()) {
        // Every report names the store that failed, the load step and the failing line.
        const QString description = shown.text.section(QStringLiteral("\r\n"), 0, 0);
        QVERIFY2(description.contains(blocked), qPrintable(description));
        const int at = shown.text.indexOf(QStringLiteral("at line "));
        QVERIFY(at > 0);
        const int line = shown.text.mid(at + 8, 3).toInt();
        QCOMPARE(shown.text, ErrorReport::compose(description, LoadLocation, line));
        QCOMPARE(shown.title, QStringLiteral("Application Error"));
        lines.append(line);
    }
    QCOMPARE(lines, reportedLines);
    // Start-up went on to the end: caption, column, and the design option where the store said nothing.
    QCOMPARE(form->windowTitle(), QStringLiteral("Mergeloft"));
    QCOMPARE(form->findChild<ListView1*>()->headerItem()->text(0), QStringLiteral("Excel File(s)"));
    QVERIFY((form->namingOption() == NamingOption::SheetName));

    if (recorded) {
        // this-> is needed because the fetched bool "recorded" hides the member function.
        QCOMPARE(this->recorded(settings),
            (QStringList { samplePath(QStringLiteral("Budget.xlsx")),
                samplePath(QStringLiteral("Inventory.xls")),
                samplePath(QStringLiteral("Sales 2025.xlsx")) }));
    } else {
        QVERIFY(!QFileInfo(settings.filePath(Settings::applicationName())).isFile());
    }
}

QTEST_MAIN(TestLoadStepSamples)
#include "TestLoadStepSamples.moc"
