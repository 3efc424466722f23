/*
 * Runs Qt Test cases for the application title, the error report, the stepwise Procedure, path and
 * list helpers, and the settings store. Table-driven cases take rows from a matching _data slot;
 * the others build their state inside the test. Dialogs are replaced by ScriptedDialogs, which is
 * given its answers before the code under test runs and is then asked what was shown. Settings
 * cases work in temporary folders and often read values back through a second Settings object, so
 * that the file and not memory is what gets checked. The program has a second role, chosen in
 * main: started with --write-and-wait, it stores one value and then waits to be killed by the test
 * that launched it.
 */
#include "base/AppTitle.h"
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/Settings.h"
#include "filelist/ListPaths.h"
#include "filelist/MemoryFileList.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// Qt Test finds its cases through the meta-object: it runs each private slot declared here, and a
// slot named like another plus _data fills that one's table first. A new case must therefore be
// declared under private slots, not just defined. Since a Q_OBJECT class in a .cpp file has no
// header for moc, the generated code is included at the end.
class TestFoundation : public QObject
{
    Q_OBJECT

private slots:
    void applicationTitle_data();
    void applicationTitle();

    void errorReportText();
    void errorReportShownAsWarning();

    void procedureResumesAfterFailingStep();
    void failingTestRunsGuardedAction();
    void failureInSubroutineAbandonsOnlyTheSubroutine();
    void abandonedIsNotTrapped();
    void failureHandlerReportsOrEnds();

    void truthText_data();
    void truthText();

    void normalizePath_data();
    void normalizePath();
    void isInList_data();
    void isInList();

    void settingsDefaultsAndRoundTrip();
    void settingsKeepTheirStoredTexts();
    void settingsReadStoredTexts_data();
    void settingsReadStoredTexts();
    void settingsKeepEveryCharacterCode();
    void settingsWriteIsOnDiskWhenItReturns();
    void settingsWriteFailureIsReported();
    void settingsWriteRepairsMalformedStore();
    void settingsUnreadableStoreIsNotOverwritten();
};

// The rows pin two rules. The last word is dropped once whatever the length; after that, words go
// on being dropped while more than 40 characters remain and there is still a blank to cut at.
void TestFoundation::applicationTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");

    // 60 characters whose last words have 7, 5 and 9 characters: cut to 50, 44, then 36.
    const QString sixty = QStringLiteral("Abcdefghijklmnopqrstuvwxyz Abcdefghi Abcdefg Abcde Abcdefghi");
    // The 60 characters lose " Abcdefghi" (50 left), " Abcde" (44 left) and " Abcdefg" (36 left).
    // 44 is still above 40, 36 is not, so cutting stops there.
    QTest::newRow("worked example") << sixty << sixty.left(36);
    QTest::newRow("short name still drops last word")
        << QStringLiteral("Mergeloft Pro Edition") << QStringLiteral("Mergeloft Pro");
    // 20 + 1 + 20 + 1 + 3 is 45 characters. The first cut leaves 41, one over the limit, so the
    // second word goes too and 20 remain.
    QTest::newRow("exactly 41 after first cut is cut again") << QStringLiteral(
        "aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb ccc") << QStringLiteral("aaaaaaaaaaaaaaaaaaaa");
    // One character less than the row above: the first cut leaves 19 + 1 + 20 = 40, which is
    // within the limit and stays.
    QTest::newRow("exactly 40 after first cut stays")
        << QStringLiteral("aaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb ccc")
        << QStringLiteral("aaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb");
    QTest::newRow("no blank: the product name whole")
        << QStringLiteral("Mergeloft") << QStringLiteral("Mergeloft");
    // With no blank left, the 45 characters stay although they exceed 40; a word is never cut in
    // the middle.
    QTest::newRow("long name running out of blanks")
        << (QString(45, QLatin1Char('x')) + QStringLiteral(" y")) << QString(45, QLatin1Char('x'));
}

void TestFoundation::applicationTitle()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(AppTitle::fromProductName(name), title);
}

void TestFoundation::errorReportText()
{
    // The line number passed here is the 132 expected in the text below. Any step number would do,
    // as compose only prints it.
    const QString text = ErrorReport::compose(QStringLiteral("Type mismatch"), Locations::loadStep(), 132);
    const QByteArray expected = "Type mismatch\r\n" + Locations::loadStep().toUtf8()
        + "at line 132\r\rPlease email screenshot of this message to " + MERGELOFT_TEST_SUPPORT_EMAIL;
    QCOMPARE(text.toUtf8(), expected);

    // An empty description still starts with the line break.
    QVERIFY(ErrorReport::compose(QString(), QStringLiteral("in X "), 100)
                .startsWith(QStringLiteral("\r\nin X at line 100\r\r")));
}

void TestFoundation::errorReportShownAsWarning()
{
    ScriptedDialogs dialogs;
    // The answer is scripted before show is called, since show asks for it while it runs.
    dialogs.answerMessage();
    ErrorReport::show(dialogs, QStringLiteral("boom"), QStringLiteral("in Here "), 7);
    QVERIFY(dialogs.done());
    const auto& shown = dialogs.shown().first();
    QCOMPARE(shown.title, QStringLiteral("Application Error"));
    QCOMPARE(shown.icon, Dialogs::Icon::Warning);
    QCOMPARE(shown.buttons, Dialogs::Buttons::Ok);
    // show must add nothing of its own to the text, so the message is compared with what compose
    // gives for the same three arguments.
    QCOMPARE(shown.text, ErrorReport::compose(QStringLiteral("boom"), QStringLiteral("in Here "), 7));
}

void TestFoundation::procedureResumesAfterFailingStep()
{
    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    Procedure procedure(dialogs, QStringLiteral("in Test.Steps "));
    QStringList ran;
    // step returns true when its action ran to the end and false when a failure was trapped. The
    // number is passed by the caller and becomes the line in the report; it has no tie to source
    // lines.
    QVERIFY(procedure.step(100, [&] { ran << QStringLiteral("100"); }));
    QVERIFY(!procedure.step(102, [&] {
        ran << QStringLiteral("102");
        // The throw leaves only this action: the append after it must not show up in ran, while
        // step 104 must.
        throw Failure(QStringLiteral("File not found"), 53);
        ran << QStringLiteral("after throw");
    }));
    procedure.step(104, [&] { ran << QStringLiteral("104"); });
    QCOMPARE(ran, (QStringList { QStringLiteral("100"), QStringLiteral("102"), QStringLiteral("104") }));
    QVERIFY(dialogs.done());
    // Exactly one message is expected, carrying the number of the failing step, 102. The failure's
    // own number, 53, does not appear in it.
    QCOMPARE(dialogs.messages(),
        QStringList {
            ErrorReport::compose(QStringLiteral("File not found"), QStringLiteral("in Test.Steps "), 102) });
}

// A procedure with a failure handler: no error report; the handler's own throw ends the procedure.
void TestFoundation::failureHandlerReportsOrEnds()
{
    // Deliberately not derived from std::exception, so it cannot be mistaken for an ordinary
    // failure of a step.
    struct Ended
    {
    };
    ScriptedDialogs dialogs;
    Procedure procedure(dialogs, QStringLiteral("in Test.Steps "));
    QList<std::pair<int, QString>> handled;
    procedure.setFailureHandler([&](int line, const std::exception& failure) {
        handled.append({ line, Procedure::describe(failure) });
        if (line == 130)
            throw Ended {};
    });
    QVERIFY(!procedure.step(120, [] { throw Failure(QStringLiteral("Disk full"), 61); }));
    // A test that fails counts as true with a handler as well, and an exception other than Failure
    // reaches the handler too, described by its what() text.
    QVERIFY(procedure.test(122, []() -> bool { throw std::runtime_error("unreadable"); }));
    bool ended = false;
    bool after = false;
    try {
        // The handler's Ended has to pass out through step to this caller, so the next statement
        // is skipped and after stays false.
        procedure.step(130, [] { throw Failure(QStringLiteral("Gone")); });
        after = true;
    } catch (const Ended&) {
        ended = true;
    }
    QVERIFY(ended);
    QVERIFY(!after);
    QCOMPARE(handled,
        (QList<std::pair<int, QString>> { { 120, QStringLiteral("Disk full") },
            { 122, QStringLiteral("unreadable") }, { 130, QStringLiteral("Gone") } }));
    // Installing a handler replaces the error report altogether, so no message may have been shown
    // for any of the three failures.
    QVERIFY(dialogs.messages().isEmpty());
}

void TestFoundation::failingTestRunsGuardedAction()
{
    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    Procedure procedure(dialogs, QStringLiteral("in Test.Steps "));
    bool guardedRan = false;
    // A condition that throws yields true, so the guarded action runs after the report. Code that
    // guards something with test must expect its body to run even though the condition was never
    // decided.
    if (procedure.test(108, []() -> bool { throw std::runtime_error("store unreadable"); }))
        guardedRan = true;
    QVERIFY(guardedRan);
    QVERIFY(dialogs.messages().first().startsWith(
        QStringLiteral("store unreadable\r\nin Test.Steps at line 108")));
    // A passing false test guards as usual and reports nothing.
    QVERIFY(!procedure.test(110, [] { return false; }));
    QVERIFY(dialogs.done());
}

void TestFoundation::failureInSubroutineAbandonsOnlyTheSubroutine()
{
    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    Procedure procedure(dialogs, QStringLiteral("in Test.Steps "));
    QStringList ran;
    // Stands for a routine called from a step. It has no Procedure of its own, so its failure
    // unwinds to the step that called it.
    auto subroutine = [&] {
        ran << QStringLiteral("sub start");
        throw Failure(QStringLiteral("Path not found"), ErrorNumber::PathNotFound);
        ran << QStringLiteral("sub rest");
    };
    procedure.step(116, subroutine);
    procedure.step(118, [&] { ran << QStringLiteral("118"); });
    // "sub rest" is missing because the routine is not resumed inside; execution picks up at the
    // caller's next step, 118.
    QCOMPARE(ran, (QStringList { QStringLiteral("sub start"), QStringLiteral("118") }));
    // The report names the calling step, 116, as the subroutine has no step numbers.
    QVERIFY(dialogs.messages().first().contains(QStringLiteral("at line 116")));
}

void TestFoundation::abandonedIsNotTrapped()
{
    ScriptedDialogs dialogs;
    Procedure procedure(dialogs, QStringLiteral("in Test.Steps "));
    bool unwound = false;
    try {
        // Abandoned is the exception that step must let through: trapping it would report an error
        // and carry on with a procedure that is meant to stop. Neither a report nor any other
        // dialog may appear.
        procedure.step(100, [] { throw Abandoned {}; });
    } catch (const Abandoned&) {
        unwound = true;
    }
    QVERIFY(unwound);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestFoundation::truthText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("value");
    QTest::newRow("True") << QStringLiteral("True") << true << true;
    QTest::newRow("false lower") << QStringLiteral("false") << true << false;
    QTest::newRow("TRUE upper") << QStringLiteral("TRUE") << true << true;
    QTest::newRow("mixed case") << QStringLiteral("fAlSe") << true << false;
    // Numbers are accepted as well as the two words: zero is false, anything else true. The 0.5
    // row guards against conversion to an integer, which would cut it to 0 and read false.
    QTest::newRow("default 1") << QStringLiteral("1") << true << true;
    QTest::newRow("default 0") << QStringLiteral("0") << true << false;
    QTest::newRow("negative number") << QStringLiteral("-1") << true << true;
    QTest::newRow("decimal") << QStringLiteral("0.5") << true << true;
    QTest::newRow("zero decimal") << QStringLiteral("0.0") << true << false;
    QTest::newRow("yes") << QStringLiteral("yes") << false << false;
    // The C library's strtod accepts nan and inf in any letter case, so a conversion built on such
    // a parser has to turn them down separately.
    QTest::newRow("nan") << QStringLiteral("nan") << false << false;
    QTest::newRow("inf") << QStringLiteral("-Inf") << false << false;
    // In rows that are not valid the third column is a filler and is not compared. Empty text is
    // an error here, not false.
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("garbage") << QStringLiteral("Tru e") << false << false;
}

void TestFoundation::truthText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, value);
    if (!valid) {
        try {
            Settings::textToTruth(text);
            QFAIL("conversion should fail");
        } catch (const Failure& failure) {
            // The error number is what counts, so that a bad truth text is told apart from other
            // failures.
            QCOMPARE(failure.number(), ErrorNumber::TypeMismatch);
        }
        return;
    }
    QCOMPARE(Settings::textToTruth(text), value);
    // Writing and reading must agree: the text made from a value has to convert back to that
    // value.
    QCOMPARE(Settings::textToTruth(Settings::truthToText(value)), value);
}

void TestFoundation::normalizePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("root then doubled") << QStringLiteral("//Book1.xls") << QStringLiteral("/Book1.xls");
    QTest::newRow("ordinary path unchanged")
        << QStringLiteral("/data/Book1.xls") << QStringLiteral("/data/Book1.xls");
    QTest::newRow("doubled inside") << QStringLiteral("/srv/share//Book1.xls")
                                    << QStringLiteral("/srv/share/Book1.xls");
    // At the start of a path three slashes shrink to one, unlike three further inside, which leave
    // two.
    QTest::newRow("three leading become one")
        << QStringLiteral("///srv/a.xls") << QStringLiteral("/srv/a.xls");
    // Inside a path the result is that of a single pass turning each pair into one slash: three
    // are a pair and one over, leaving two; four are two pairs, also leaving two. Repeating the
    // replacement until nothing changes would break both rows.
    QTest::newRow("three in a row leave two")
        << QStringLiteral("/data///Book1.xls") << QStringLiteral("/data//Book1.xls");
    QTest::newRow("four in a row leave two")
        << QStringLiteral("/data////Book1.xls") << QStringLiteral("/data//Book1.xls");
    QTest::newRow("relative doubled") << QStringLiteral("data//x") << QStringLiteral("data/x");
    QTest::newRow("case, dots and spaces stay")
        << QStringLiteral("/A b/./C.XLS") << QStringLiteral("/A b/./C.XLS");
    // The literal stands for two backslashes in a row, which must stay two: only forward slashes
    // are collapsed.
    QTest::newRow("backslash is an ordinary character")
        << QStringLiteral("/a\\\\b") << QStringLiteral("/a\\\\b");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("root alone") << QStringLiteral("//") << QStringLiteral("/");
}

void TestFoundation::normalizePath()
{
    QFETCH(QString, path);
    QFETCH(QString, normalized);
    QCOMPARE(ListPaths::NormalizePath(path), normalized);
}

void TestFoundation::isInList_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    // An empty path is not found in an empty list; there is no special case that treats it as
    // present.
    QTest::newRow("empty list, empty path") << QStringList {} << QString() << false;
    QTest::newRow("empty list") << QStringList {} << QStringLiteral("/A.xls") << false;
    QTest::newRow("exact") << QStringList { QStringLiteral("/A.xls") } << QStringLiteral("/A.xls") << true;
    // Comparison is exact: letter case and trailing blanks both count, so entries and path must
    // already have the same form.
    QTest::newRow("case differs") << QStringList { QStringLiteral("/A.xls") } << QStringLiteral("/a.xls")
                                  << false;
    QTest::newRow("no trimming") << QStringList { QStringLiteral("/A.xls ") } << QStringLiteral("/A.xls")
                                 << false;
    QTest::newRow("last of many") << QStringList { QStringLiteral("/x"), QStringLiteral("/y"),
        QStringLiteral("/A.xls") } << QStringLiteral("/A.xls")
                                  << true;
    QTest::newRow("duplicates") << QStringList { QStringLiteral("/A.xls"), QStringLiteral("/A.xls") }
                                << QStringLiteral("/A.xls") << true;
}

void TestFoundation::isInList()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(bool, found);
    const MemoryFileList list(entries);
    QCOMPARE(ListPaths::IsInList(list, path), found);
}

void TestFoundation::settingsDefaultsAndRoundTrip()
{
    TempSettings temp;
    Settings& settings = temp.settings();
    // Nothing has been stored yet, so these are the defaults. They match the pair that
    // NamingOption::SheetName stores: Option1 true, Option2 false.
    QCOMPARE(settings.get(Settings::Option1), true);
    QCOMPARE(settings.get(Settings::Option2), false);
    QCOMPARE(settings.get(Settings::Extension), QStringLiteral("xl*"));
    QCOMPARE(settings.get(Settings::LastFolder), QString());
    QCOMPARE(settings.get(Settings::Snapshot), QString());
    // get returns an empty text for Snapshot in any case, so contains is what tells a missing key
    // from a stored one.
    QVERIFY(!settings.contains(Settings::Snapshot));
    // Reading a default writes nothing.
    QVERIFY(!QFile::exists(temp.file()));

    // One naming choice is kept as two truth values: FileAndSheet sets Option1 to false and
    // Option2 to true, the reverse of the defaults, so both reads below show a real change.
    settings.setNamingOption(NamingOption::FileAndSheet);
    settings.set(Settings::Extension, QStringLiteral("txt"));
    // The comma matters: QSettings reads an unquoted comma in an INI value as a list separator, so
    // the path comes back whole only if it was written quoted.
    settings.set(Settings::LastFolder, QStringLiteral("/home/user/Reports, 2024"));
    // A second store on the same folder sees the values: they live on disk, not in this object.
    Settings reopened(temp.folder());
    QCOMPARE(reopened.get(Settings::Option1), false);
    QCOMPARE(reopened.get(Settings::Option2), true);
    QCOMPARE(reopened.get(Settings::Extension), QStringLiteral("txt"));
    QCOMPARE(reopened.get(Settings::LastFolder), QStringLiteral("/home/user/Reports, 2024"));
    QVERIFY(QFile::exists(temp.folder() + QStringLiteral("/Brantewick.conf")));
}

// The file a user has kept from earlier versions reads the same: the same keys in the same group, the
// same texts.
void TestFoundation::settingsKeepTheirStoredTexts()
{
    TempSettings temp;
    Settings& settings = temp.settings();
    settings.setNamingOption(NamingOption::SheetName);
    settings.set(Settings::Extension, QStringLiteral("xls"));
    settings.set(Settings::LastFolder, QStringLiteral("/data"));
    settings.set(Settings::Snapshot, QStringLiteral("scrambled"));
    // The file is read with plain QSettings, past the Settings class, so that a matching change to
    // both its writing and its reading cannot hide a change of format.
    QSettings file(temp.folder() + QStringLiteral("/Brantewick.conf"), QSettings::IniFormat);
    QCOMPARE(file.childGroups(), QStringList { QStringLiteral("Mergeloft") });
    file.beginGroup(QStringLiteral("Mergeloft"));
    QStringList keys = file.childKeys();
    // Sorted so that the comparison does not depend on the order in which QSettings lists the
    // keys.
    keys.sort();
    QCOMPARE(keys,
        (QStringList { QStringLiteral("Extension"), QStringLiteral("LastFolder"), QStringLiteral("Option1"),
            QStringLiteral("Option2"), QStringLiteral("Snapshot") }));
    // The words are stored with a capital letter, unlike the lower-case true and false that
    // QSettings writes for a bool.
    QCOMPARE(file.value(QStringLiteral("Option1")).toString(), QStringLiteral("True"));
    QCOMPARE(file.value(QStringLiteral("Option2")).toString(), QStringLiteral("False"));
    QCOMPARE(file.value(QStringLiteral("Extension")).toString(), QStringLiteral("xls"));
    QCOMPARE(file.value(QStringLiteral("LastFolder")).toString(), QStringLiteral("/data"));
    QCOMPARE(file.value(QStringLiteral("Snapshot")).toString(), QStringLiteral("scrambled"));

    // Neither stores False under both keys. Removing them instead would bring back the default of
    // Option1, which is true.
    settings.setNamingOption(NamingOption::Neither);
    QCOMPARE(temp.storedText(QStringLiteral("Option1")), QStringLiteral("False"));
    QCOMPARE(temp.storedText(QStringLiteral("Option2")), QStringLiteral("False"));
}

// A truth value as earlier versions and users left it in the file; a text that is no truth value is
// Failure 13, which the window reports at the step that read it.
void TestFoundation::settingsReadStoredTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("value");
    QTest::newRow("True") << QStringLiteral("True") << true << true;
    QTest::newRow("false") << QStringLiteral("false") << true << false;
    QTest::newRow("a number") << QStringLiteral("-1") << true << true;
    QTest::newRow("zero") << QStringLiteral("0") << true << false;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("no truth value") << QStringLiteral("maybe") << false << false;
}

void TestFoundation::settingsReadStoredTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, value);
    TempSettings temp;
    // write takes any text under a named key, which lets the test store values that the typed set
    // for Option2 would not produce.
    temp.settings().write(
        Settings::applicationName(), Settings::sectionName(), QStringLiteral("Option2"), text);
    // A stored empty text still counts as present. Reading it must therefore fail like any other
    // bad text and not fall back on the default, false.
    QVERIFY(temp.settings().contains(Settings::Option2));
    if (valid) {
        QCOMPARE(temp.settings().get(Settings::Option2), value);
        return;
    }
    try {
        temp.settings().get(Settings::Option2);
        QFAIL("a text that is no truth value must not read as one");
    } catch (const Failure& failure) {
        QCOMPARE(failure.number(), ErrorNumber::TypeMismatch);
        QCOMPARE(failure.description(), QStringLiteral("Type mismatch"));
    }
    // The other keys read on.
    QCOMPARE(temp.settings().get(Settings::Option1), true);
}

void TestFoundation::settingsKeepEveryCharacterCode()
{
    TempSettings temp;
    QString every;
    // Code 0 is left out; the range covers the control characters, including line breaks, and the
    // upper half of Latin-1.
    for (int code = 1; code <= 255; ++code)
        every.append(QChar(code));
    // 255 characters repeated 200 times give 51,000, followed by the characters that have a
    // meaning in INI syntax.
    const QString longText = every.repeated(200) + QStringLiteral("@String(x) \"quoted\", ; # = [section]");
    // QSettings marks encoded values with a leading @, so the plain text @Invalid() would read
    // back as no value unless escaped, and "a, b, c" as a list unless quoted.
    for (const QString& value :
        { every, longText, QStringLiteral("@Invalid()"), QStringLiteral("a, b, c") }) {
        temp.settings().set(Settings::Snapshot, value);
        // A fresh Settings object reads each value, so it has to survive the trip through the
        // file.
        QCOMPARE(Settings(temp.folder()).get(Settings::Snapshot), value);
    }
}

void TestFoundation::settingsWriteIsOnDiskWhenItReturns()
{
    // A child process writes one value and is killed with SIGKILL at once; the value must be there.
    TempSettings temp;
    QProcess child;
    // The child is this same test program; main recognises the two arguments and takes the writing
    // role instead of running the tests.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({ QStringLiteral("--write-and-wait"), temp.folder() });
    child.start();
    QVERIFY(child.waitForStarted());
    // The output is the signal that set has returned. Killing the child earlier would prove
    // nothing, and the limit of 10 seconds keeps a stuck child from hanging the run.
    QVERIFY(child.waitForReadyRead(10000));
    QCOMPARE(child.readAll().trimmed(), QByteArray("written"));
    // On Unix kill sends SIGKILL, which a process cannot catch, so no destructor or exit handler
    // gets a chance to write the value late.
    child.kill();
    child.waitForFinished();
    QCOMPARE(Settings(temp.folder()).get(Settings::Extension), QStringLiteral("csv"));
}

void TestFoundation::settingsWriteFailureIsReported()
{
    // A folder below a plain file can never be created, not even by root.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Constructing Settings on an unusable folder is expected to succeed; the failure is due at
    // the first write.
    Settings settings(blocker.fileName() + QStringLiteral("/config"));
    QVERIFY_THROWS_EXCEPTION(Failure, settings.set(Settings::Extension, QStringLiteral("xls")));
}

void TestFoundation::settingsWriteRepairsMalformedStore()
{
    TempSettings temp;
    // Creates the store, so that there is a well-formed file to append the damage to.
    temp.settings().set(Settings::Extension, QStringLiteral("xls"));
    QFile file(temp.file());
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray("\n[Mergeloft\n\x01\x02 = = \xff\n"));
    file.close();
    // Checks the premise: QSettings itself must reject the file, otherwise the write below would
    // meet an ordinary store and show nothing.
    QCOMPARE(QSettings(temp.file(), QSettings::IniFormat).status(), QSettings::FormatError);
    temp.settings().set(Settings::LastFolder, QStringLiteral("/data"));
    // Only the newly written value is checked. The test does not settle whether Extension, stored
    // before the damage, is kept.
    QCOMPARE(Settings(temp.folder()).get(Settings::LastFolder), QStringLiteral("/data"));
}

void TestFoundation::settingsUnreadableStoreIsNotOverwritten()
{
    // The store's file name taken by a folder: nothing can read it, and nothing may replace it.
    TempSettings temp;
    QVERIFY(QDir().mkpath(temp.file()));
    // A store that exists but cannot be read is a failure, whereas a missing one gives the
    // defaults. Returning "xl*" here would hide the trouble from the caller.
    QVERIFY_THROWS_EXCEPTION(Failure, temp.settings().get(Settings::Extension));
    QVERIFY_THROWS_EXCEPTION(Failure, temp.settings().set(Settings::Extension, QStringLiteral("csv")));
    // The failed write must leave the folder in place, not remove it to make room for a file.
    QVERIFY(QFileInfo(temp.file()).isDir());
}

int main(int argc, char* argv[])
{
    // Checked before the test runner sees the arguments, as it would not know this option.
    if (argc == 3 && qstrcmp(argv[1], "--write-and-wait") == 0) {
        QCoreApplication app(argc, argv);
        Settings(QString::fromLocal8Bit(argv[2])).set(Settings::Extension, QStringLiteral("csv"));
        // Printed only after set has returned, because the parent takes this line as proof that
        // the write is finished.
        fputs("written\n", stdout);
        // Output to a pipe is buffered in full, so without the flush the parent would wait in vain
        // while this process sleeps.
        fflush(stdout);
        // pause returns whenever a signal handler has run, hence the loop: the process must stay
        // alive until the parent kills it.
        for (;;)
            pause();
    }
    // Needed before the tests run, as one of them asks QCoreApplication for the path of this
    // program.
    QCoreApplication app(argc, argv);
    TestFoundation test;
    // The arguments are passed on so that single tests can be chosen on the command line; the
    // result is nonzero when a test failed and becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "TestFoundation.moc"
