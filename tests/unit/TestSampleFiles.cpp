/*
 * Checks that a program folder's sample workbooks are recorded as one scrambled text in the
 * settings and later loaded from it into a file list. The first tests work on Scramble and
 * Unscramble alone. Those that load recorded samples must call RecordSampleFiles before
 * AddSampleFiles or run, then compare the list, the messages shown and the folder opened. The
 * files are really created, in a temporary tree that is new for each test, while the dialogs
 * answer from a script set up before the call.
 */
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "filelist/MemoryFileList.h"
#include "filelist/SampleFiles.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "mock/TempTree.h"

#include <QtTest>

namespace {

// Where the report says the command lives, as the user sees it (and sends to support).
const QString Location = QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton11_Click ");
// Compared whole with the message shown, so a change to the wording or the spacing must be made
// here as well.
const QString Question
    = QStringLiteral("Would you like this software to open the folder where these sample files are "
                     "stored (so that you can view them before working with them)?");
// RecordSampleFiles is called without a key, yet recordListsTheSampleFolder unscrambles its result
// with this one, so the two must stay equal.
const QString Key = QStringLiteral("fernmoth");

// Turns each number into one character of the same code, so that expected scrambled texts can be
// written as the sums they come from.
QString codes(std::initializer_list<int> values)
{
    QString text;
    for (int value : values)
        text.append(QChar(value));
    return text;
}

/// A list that refuses one text, as a control out of memory would.
class RefusingList : public MemoryFileList
{
public:
    void append(const QString& text) override
    {
        // The check comes before the base call, so a refused text never enters the list while the
        // texts appended earlier stay in it.
        if (text == refused)
            throw Failure(QStringLiteral("Out of memory"), 7);
        MemoryFileList::append(text);
    }
    // Until it is set this is a null string, which Qt compares equal to an empty one, so an empty
    // text would be refused.
    QString refused;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. One object serves the whole run, so whatever a test leaves in a field is still there
// for the next.
class TestSampleFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scramble_data();
    void scramble();
    void roundTrip_data();
    void roundTrip();
    void yieldsOncePerCode();
    void overflow_data();
    void overflow();

    void recordListsTheSampleFolder();
    void recordWithoutSampleFolderIsEmpty();
    void addSampleFilesAppendsTheRecordedFilesAndAsks_data();
    void addSampleFilesAppendsTheRecordedFilesAndAsks();
    void filesAddedAfterTheRecordAreNotLoaded();
    void deletedSampleIsSkipped();
    void loadingTwiceAddsNothingTheSecondTime();
    void entryDifferingInCaseDoesNotCount();
    void nothingRecordedAddsNothingAndStillAsks_data();
    void nothingRecordedAddsNothingAndStillAsks();
    void failureIsReportedAtStep100AndEndsTheCommand();

private:
    /// A program folder holding Samples with three workbooks and a sub-folder; returns the sample paths.
    QStringList makeSamples(const QString& programFolderName = QStringLiteral("program"));

    std::unique_ptr<TempTree> m_tree;
    // Set by makeSamples or by the test itself and not cleared in cleanup, so a test must assign
    // it before passing it on.
    QString m_programFolder;
};

// Runs before each test and again before each data row, so files made or deleted for one row do
// not reach the next.
void TestSampleFiles::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
}

void TestSampleFiles::cleanup()
{
    m_tree.reset();
}

// Also sets m_programFolder, which the callers then hand to RecordSampleFiles, so it has to run
// first.
QStringList TestSampleFiles::makeSamples(const QString& programFolderName)
{
    m_programFolder = m_tree->path(programFolderName);
    QStringList samples;
    // The order matters because the tests compare whole lists. It ignores case: a sort by
    // character code would put the capital S of Sales (83) before the small i of inventory (105).
    for (const QString& name : { QStringLiteral("Budget.xlsx"), QStringLiteral("inventory.xls"),
             QStringLiteral("Sales Regions.xlsx") }) {
        m_tree->file(programFolderName + QStringLiteral("/Samples/") + name);
        samples.append(m_programFolder + QStringLiteral("/Samples/") + name);
    }
    // The sub-folder is there to be left out: the comparisons with the three returned paths fail
    // if it is recorded.
    m_tree->folder(programFolderName + QStringLiteral("/Samples/Old"));
    return samples;
}

// Each code of the UTF-8 text is added to the key's code at that place, and 255 is taken off a sum
// above 255. The expected values are these sums, worked out by hand.
void TestSampleFiles::scramble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("scrambled");

    QTest::newRow("empty text") << QString() << Key << QString();
    // U+0200 is written with the codes 200 and 128: 200 + 100 - 255 = 45, 128 + 100 = 228.
    QTest::newRow("sum above 255") << QString(QChar(0x200)) << QStringLiteral("dd") << codes({ 45, 228 });
    // U+00DB is 195 155: 155 + 100 = 255 stays; U+00DC is 195 156: 156 + 100 = 256 becomes 1.
    QTest::newRow("sum of exactly 255") << QString(QChar(0xdb)) << QStringLiteral("dd") << codes({ 40, 255 });
    QTest::newRow("sum of 256") << QString(QChar(0xdc)) << QStringLiteral("dd") << codes({ 40, 1 });
    // The key has eight characters, so the ninth A meets the first one again: 65 + 102 = 167 at
    // both ends of the result.
    QTest::newRow("key used from its first character again")
        << QStringLiteral("AAAAAAAAA") << Key << codes({ 167, 166, 179, 175, 174, 176, 181, 169, 167 });
}

void TestSampleFiles::scramble()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, scrambled);
    QCOMPARE(SampleFiles::Scramble(text, key), scrambled);
    QCOMPARE(SampleFiles::Unscramble(scrambled, key), text);
}

void TestSampleFiles::roundTrip_data()
{
    QTest::addColumn<QString>("text");

    // Codes 1 to 127 take one UTF-8 byte each and 128 to 255 take two, so this row scrambles 127 +
    // 256 = 383 codes.
    QString everyCode;
    for (int code = 1; code <= 255; ++code)
        everyCode.append(QChar(code));
    QTest::newRow("codes 1 to 255") << everyCode;
    QTest::newRow("path in other scripts")
        << QStringLiteral("/home/\u00e9lodie/Z\u00fcrich \u6570\u636e/\U0001F4CA Umsatz.xlsx|/tmp/b.xls");
}

void TestSampleFiles::roundTrip()
{
    QFETCH(QString, text);
    const QString scrambled = SampleFiles::Scramble(text, Key);
    // One character comes out for each UTF-8 byte, not for each character of the text.
    QCOMPARE(scrambled.size(), text.toUtf8().size());
    // Zero cannot occur: two codes of at least 1 add up to at least 2, and 255 is taken off only
    // from 256 upwards, which leaves at least 1.
    for (const QChar c : scrambled)
        QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
    QCOMPARE(SampleFiles::Unscramble(scrambled, Key), text);

    // The scrambled text comes back unchanged through the settings store.
    TempSettings settings;
    settings.settings().set(Settings::Snapshot, scrambled);
    QCOMPARE(settings.settings().get(Settings::Snapshot), scrambled);
}

// The text has six characters, but the u with its two dots takes two bytes in UTF-8. Seven yields
// in each direction therefore show that the loop counts bytes. The counter is read before and
// after because only the difference belongs to this call.
void TestSampleFiles::yieldsOncePerCode()
{
    const QString text = QStringLiteral("Z\u00fcrich");
    unsigned long long before = EventLoop::yieldCount();
    const QString scrambled = SampleFiles::Scramble(text, Key);
    QCOMPARE(EventLoop::yieldCount() - before, 7ULL);
    before = EventLoop::yieldCount();
    SampleFiles::Unscramble(scrambled, Key);
    QCOMPARE(EventLoop::yieldCount() - before, 7ULL);
}

// The limit is 32767 codes after the conversion to UTF-8. The third row has only 16384 characters,
// but at two bytes each they make 32768 codes and fail like the second.
void TestSampleFiles::overflow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scramble");
    QTest::addColumn<bool>("fails");

    QTest::newRow("32767 codes") << QString(32767, QLatin1Char('a')) << true << false;
    QTest::newRow("32768 codes") << QString(32768, QLatin1Char('a')) << true << true;
    QTest::newRow("16384 characters of two codes each") << QString(16384, QChar(0xe9)) << true << true;
    QTest::newRow("unscrambling 32768 codes") << QString(32768, QLatin1Char('a')) << false << true;
}

void TestSampleFiles::overflow()
{
    QFETCH(QString, text);
    QFETCH(bool, scramble);
    QFETCH(bool, fails);
    try {
        const QString result
            = scramble ? SampleFiles::Scramble(text, Key) : SampleFiles::Unscramble(text, Key);
        // Reached only if nothing was thrown, so a row that should overflow fails here instead of
        // passing unnoticed.
        QVERIFY(!fails);
        // The lengths agree because the row that gets here is plain ASCII, with one code for each
        // character.
        QCOMPARE(result.size(), text.size());
    } catch (const Failure& failure) {
        QVERIFY(fails);
        QCOMPARE(failure.number(), ErrorNumber::Overflow);
        QCOMPARE(failure.description(), QStringLiteral("Overflow"));
    }
}

void TestSampleFiles::recordListsTheSampleFolder()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);
    const QString plain = SampleFiles::Unscramble(settings.settings().get(Settings::Snapshot), Key);
    QCOMPARE(plain, samples.join(QLatin1Char('|')));
    // Two separators stand between three paths, with none at the end.
    QCOMPARE(plain.count(QLatin1Char('|')), 2);
    QVERIFY(settings.settings().get(Settings::Snapshot) != plain);
}

// A missing Samples folder is not an error: nothing is thrown and the stored text is empty.
void TestSampleFiles::recordWithoutSampleFolderIsEmpty()
{
    m_programFolder = m_tree->path(QStringLiteral("program"));
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);
    QCOMPARE(settings.storedText(QStringLiteral("Snapshot")), QString());
}

void TestSampleFiles::addSampleFilesAppendsTheRecordedFilesAndAsks_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("yes");

    QTest::newRow("answer No") << "program" << false;
    QTest::newRow("answer Yes") << "program" << true;
    QTest::newRow("program folder in other scripts")
        << QStringLiteral("Pr\u00f6gramm \u6570\u636e \U0001F4CA") << true;
}

void TestSampleFiles::addSampleFilesAppendsTheRecordedFilesAndAsks()
{
    QFETCH(QString, programFolder);
    QFETCH(bool, yes);
    const QStringList samples = makeSamples(programFolder);
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);

    ScriptedDialogs dialogs;
    dialogs.setAppTitle(QStringLiteral("Mergeloft Test"));
    dialogs.answerMessage(yes ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    // The list starts with an entry of its own, to show that the samples go after what is there
    // and do not replace it.
    MemoryFileList list { QStringList { QStringLiteral("/data/first.xlsx") } };
    SampleFiles::run(list, settings.settings(), dialogs, m_programFolder);

    QCOMPARE(list.texts(), QStringList { QStringLiteral("/data/first.xlsx") } + samples);
    QCOMPARE(dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown question = dialogs.shown().first();
    QCOMPARE(question.text, Question);
    QCOMPARE(question.title, QStringLiteral("Mergeloft Test"));
    QCOMPARE(question.buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(question.icon, Dialogs::Icon::None);
    // The folder is opened only after Yes. The expected address keeps the final slash, which
    // counts when QUrl compares two paths.
    const QList<QUrl> opened = yes
        ? QList<QUrl> { QUrl::fromLocalFile(m_programFolder + QStringLiteral("/Samples/")) }
        : QList<QUrl> {};
    QCOMPARE(dialogs.openedUrls(), opened);
    QVERIFY(dialogs.done());
}

void TestSampleFiles::filesAddedAfterTheRecordAreNotLoaded()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);
    // Created after the record was made, so it would show up only if loading read the folder again
    // instead of the snapshot.
    QVERIFY(m_tree->file(QStringLiteral("program/Samples/Fourth.xlsx")));

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::No);
    MemoryFileList list;
    SampleFiles::AddSampleFiles(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(list.texts(), samples);
}

void TestSampleFiles::deletedSampleIsSkipped()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);
    // The snapshot still names the removed file. Loading passes over it without a message of its
    // own and goes on to the third path.
    QVERIFY(QFile::remove(samples.at(1)));

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::No);
    MemoryFileList list;
    SampleFiles::AddSampleFiles(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(list.texts(), (QStringList { samples.at(0), samples.at(2) }));
    QCOMPARE(dialogs.messages(), QStringList { Question });
}

void TestSampleFiles::loadingTwiceAddsNothingTheSecondTime()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);

    ScriptedDialogs dialogs;
    // Each run asks its question even when it adds nothing, so two answers are needed.
    dialogs.answerMessage(Dialogs::Answer::No).answerMessage(Dialogs::Answer::No);
    MemoryFileList list;
    SampleFiles::run(list, settings.settings(), dialogs, m_programFolder);
    SampleFiles::run(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(list.texts(), samples);
    QCOMPARE(dialogs.messages(), (QStringList { Question, Question }));
}

void TestSampleFiles::entryDifferingInCaseDoesNotCount()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::No);
    // The first entry is a sample path in capitals and the second an exact one. Only the exact one
    // counts as already listed, so the first sample is appended beside its capital form and the
    // second is not repeated.
    MemoryFileList list { QStringList { samples.at(0).toUpper(), samples.at(1) } };
    SampleFiles::AddSampleFiles(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(
        list.texts(), (QStringList { samples.at(0).toUpper(), samples.at(1), samples.at(0), samples.at(2) }));
}

void TestSampleFiles::nothingRecordedAddsNothingAndStillAsks_data()
{
    QTest::addColumn<bool>("recordFirst");
    QTest::newRow("recorded without a sample folder") << true;
    QTest::newRow("never recorded") << false;
}

// An empty snapshot and one that was never written give the same result. The count of 0 also shows
// that the empty text does not become an empty entry, and Yes still opens the Samples folder
// although this test never made it.
void TestSampleFiles::nothingRecordedAddsNothingAndStillAsks()
{
    QFETCH(bool, recordFirst);
    m_programFolder = m_tree->path(QStringLiteral("program"));
    TempSettings settings;
    if (recordFirst)
        SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::Yes);
    MemoryFileList list;
    SampleFiles::run(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(list.count(), 0);
    QCOMPARE(dialogs.messages(), QStringList { Question });
    QCOMPARE(dialogs.openedUrls(),
        QList<QUrl> { QUrl::fromLocalFile(m_tree->path(QStringLiteral("program/Samples/"))) });
}

void TestSampleFiles::failureIsReportedAtStep100AndEndsTheCommand()
{
    const QStringList samples = makeSamples();
    TempSettings settings;
    SampleFiles::RecordSampleFiles(settings.settings(), m_programFolder);

    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    RefusingList list;
    // Refusing the second of three samples shows both sides of the failure: the first stays in the
    // list, and the third is not added after it. The exception does not leave run, which turns it
    // into the report.
    list.refused = samples.at(1);
    SampleFiles::run(list, settings.settings(), dialogs, m_programFolder);
    QCOMPARE(list.texts(), QStringList { samples.at(0) });
    // The report replaces the question: the command ends at the failure.
    QCOMPARE(dialogs.messages(),
        QStringList { ErrorReport::compose(QStringLiteral("Out of memory"), Location, 100) });
    QVERIFY(dialogs.openedUrls().isEmpty());
    QVERIFY(dialogs.done());
}

// Starts the tests without a GUI application, as the dialogs are scripted. The moc file included
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSampleFiles)
#include "TestSampleFiles.moc"
