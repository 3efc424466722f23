#include "base/AppConfig.h"
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/IsInstalled.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// The window's own tests never reach the office: only the start-up check asks whether it is there.
class AbsentOffice : public OfficeSuite
{
public:
    // Throws instead of returning null, so a path that does reach for the office stops there with
    // a message of its own.
    std::shared_ptr<CalcOffice> connect() override
    {
        throw Failure(QStringLiteral("no office in this test"));
    }
    bool isInstalled() override { return installed; }
    // Keeps the callback without calling it. The test decides later whether and when the outcome
    // arrives, which lets it check the window between Form_Load and the answer.
    void warmUp(WarmUpDone done) override
    {
        ++warmUps;
        warmedUp = std::move(done);
    }
    // True by default so that Form_Load gets past its start-up check; a test for the missing
    // office sets it to false before loading.
    bool installed = true;
    int warmUps = 0;
    // Empty until Form_Load has asked for the warm-up, so a test checks it before calling it.
    WarmUpDone warmedUp;
};

class NoWorkbooks : public WorkbookReader
{
public:
    std::shared_ptr<Workbook> open(const QString& path) override
    {
        throw Failure(QStringLiteral("cannot open ") + path);
    }
    bool isExcelRunning() override { return false; }
};

// Where the report says the command lives, as the user sees it (and sends to support).
const QString LoadLocation = QStringLiteral("in Tallowmere2021/08/31.Form1.Form_Load ");

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, and init and cleanup run around each row, not just around each test
// function.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void windowIsFixedWithoutMaximise();
    void fontsTooltipAndDesignState();
    void tabOrder();

    void pointerRules();
    void hourglassStaysOverEveryControl();
    void handPointerFromProgramFolder();

    void skinOnlyWithSkinFile();

    void loadStepRestoresOptions_data();
    void loadStepRestoresOptions();
    void loadStepSetsCaptionTitleAndColumn();
    void optionClicksWriteBothKeys();
    void storedNamingOptionComesBack_data();
    void storedNamingOptionComesBack();

    void missingOfficeEndsStartup_data();
    void missingOfficeEndsStartup();
    void unreachableOfficeEndsTheShownWindow_data();
    void unreachableOfficeEndsTheShownWindow();

private:
    std::unique_ptr<Form1> makeForm();

    // The windows are locals of the test functions, so they are destroyed before init replaces the
    // folder and the settings they were built on.
    std::unique_ptr<QTemporaryDir> m_programFolder;
    std::unique_ptr<TempSettings> m_settings;
    ScriptedDialogs m_dialogs;
    AbsentOffice m_office;
    NoWorkbooks m_reader;
};

// Replacing the QTemporaryDir deletes the previous folder with its contents. A pointer or skin
// file left by one test would otherwise change how the next window looks.
void TestMainWindow::init()
{
    m_programFolder = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<TempSettings>();
    m_dialogs.clear();
    // A fresh value resets the installed flag and the warm-up count, and drops a callback kept
    // from an earlier window that no longer exists.
    m_office = AbsentOffice();
    // The unreachable-office rows finish with the loop marked as abandoned; without this reset the
    // mark would carry over into the next run.
    EventLoop::resetAbandoned();
}

// Runs even when the test function has already failed. It catches a dialog nobody queued an answer
// for, also in tests that never look at the dialogs themselves.
void TestMainWindow::cleanup()
{
    QVERIFY2(m_dialogs.unexpected().isEmpty(), qPrintable(m_dialogs.unexpected().join(QLatin1Char('\n'))));
}

// Form_Load is left to the caller, because several tests check the window as designed, before
// stored options, caption or skin are applied. Whatever the load step should find must be in place
// before that call.
std::unique_ptr<Form1> TestMainWindow::makeForm()
{
    return std::make_unique<Form1>(
        Form1::Services { m_dialogs, m_settings->settings(), m_office, m_reader, m_programFolder->path() });
}

void TestMainWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // Twips divided by 15.
    QTest::newRow("ListView1") << "ListView1" << QRect(8, 8, 456, 169) << QString();
    QTest::newRow("PushButton5") << "PushButton5" << QRect(471, 8, 57, 80) << "Move Up";
    QTest::newRow("PushButton6") << "PushButton6" << QRect(471, 96, 57, 80) << "Move Down";
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(8, 366, 520, 27) << QString();
    QTest::newRow("PushButton1") << "PushButton1" << QRect(8, 184, 256, 27) << "Add Excel File(s)";
    QTest::newRow("PushButton4") << "PushButton4" << QRect(272, 184, 256, 27) << "Add All Excel(s) In Folder";
    QTest::newRow("PushButton2") << "PushButton2" << QRect(8, 331, 520, 27) << "Start Importing To Calc";
    QTest::newRow("PushButton10") << "PushButton10" << QRect(8, 218, 256, 27) << "Clear List";
    QTest::newRow("PushButton11") << "PushButton11" << QRect(272, 218, 256, 27)
                                  << "Load Sample/Example Files";
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 252, 520, 69) << "Sheet Naming Option";
    // Qt gives geometry relative to the parent widget. Measured from the window's corner, 16, 43
    // would lie on top of the list (8, 8, 456 by 169); measured from Frame1 it ends at y 60,
    // inside the frame's height of 69.
    QTest::newRow("Option2") << "Option2" << QRect(16, 43, 385, 17)
                             << "Name sheet by Excel <filename> - <sheet name>";
    QTest::newRow("Option1") << "Option1" << QRect(16, 20, 385, 17)
                             << "Name sheet by Excel sheet name, if duplicate add 2, 3, etc.";
}

// Captions are compared only for buttons, radio buttons included, and for the group box, as the
// casts give null for other widgets. The empty captions in the ListView1 and ProgressBar1 rows are
// therefore never compared.
void TestMainWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    auto form = makeForm();
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text(), caption);
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(frame->title(), caption);
}

void TestMainWindow::windowIsFixedWithoutMaximise()
{
    auto form = makeForm();
    QCOMPARE(form->size(), QSize(536, 400));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    // This is the title before the load step; Form_Load replaces it, as
    // loadStepSetsCaptionTitleAndColumn checks.
    QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
}

void TestMainWindow::fontsTooltipAndDesignState()
{
    auto form = makeForm();
    QCOMPARE(form->font().family(), QStringLiteral("Arial"));
    QVERIFY(form->font().bold());
    QCOMPARE(form->font().pointSizeF(), 9.0);
    for (const char* name : { "PushButton1", "PushButton2", "PushButton4", "PushButton5", "PushButton6",
             "PushButton10", "PushButton11" }) {
        auto* button = form->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        QCOMPARE(button->font().pointSizeF(), 11.25);
        QVERIFY(button->font().bold());
    }
    for (const char* name : { "PushButton5", "PushButton6" })
        QVERIFY(!form->findChild<QPushButton*>(QLatin1String(name))->icon().isNull());
    QCOMPARE(form->findChild<ListView1*>()->toolTip(),
        QStringLiteral(
            "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
            "of window to reveal full names."));
    auto* bar = form->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
    // Option1 is the design choice. It stays in force when no option is stored or when the stored
    // text for Option1 can't be read, which the load step rows rely on.
    QVERIFY(form->findChild<QRadioButton*>(QStringLiteral("Option1"))->isChecked());
    QVERIFY(!form->findChild<QRadioButton*>(QStringLiteral("Option2"))->isChecked());
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form->findChild<QGroupBox*>()->palette().color(QPalette::Window), QColor(Qt::white));

    // A progress text with "%" shows as typed, not as a placeholder.
    form->setProgressText(QStringLiteral("Processing: 100%p.xlsx"));
    // QProgressBar replaces %p in its format with the percentage, so a file name containing it
    // would come out changed if it were passed on as a plain format.
    QCOMPARE(bar->text(), QStringLiteral("Processing: 100%p.xlsx"));
}

// Follows Qt's focus chain instead of pressing Tab, because the chain also holds widgets that take
// no keyboard focus. The order isn't the visual one: PushButton2 (y 331) comes before PushButton10
// (y 218), and Option2 before Option1, which sits above it.
void TestMainWindow::tabOrder()
{
    auto form = makeForm();
    const QStringList expected { QStringLiteral("ListView1"), QStringLiteral("PushButton5"),
        QStringLiteral("PushButton6"), QStringLiteral("ProgressBar1"), QStringLiteral("PushButton1"),
        QStringLiteral("PushButton4"), QStringLiteral("PushButton2"), QStringLiteral("PushButton10"),
        QStringLiteral("PushButton11"), QStringLiteral("Frame1"), QStringLiteral("Option2"),
        QStringLiteral("Option1") };
    QWidget* widget = form->findChild<QWidget*>(expected.first());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Skip the list's own inner widgets (viewport, scroll bars, header).
        QWidget* next = widget->nextInFocusChain();
        // The chain is a ring, so this loop ends at a named widget at the latest when it comes
        // round again.
        while (next->objectName().isEmpty() || next->objectName().startsWith(QLatin1String("qt_")))
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), expected[i]);
        widget = next;
    }
}

void TestMainWindow::pointerRules()
{
    auto form = makeForm();
    // Sends the move straight to the widget, so neither a shown window nor the real pointer is
    // needed. No button is held, and Qt hands such a move only to widgets with mouse tracking on.
    auto moveOver = [](QWidget* widget) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    };
    for (const char* name : { "PushButton1", "PushButton2", "PushButton4", "PushButton5", "PushButton6",
             "PushButton10", "PushButton11" }) {
        // Set back before each button, so that 99 can only come from this move and not from the
        // button before it.
        form->setMousePointer(0);
        moveOver(form->findChild<QWidget*>(QLatin1String(name)));
        QCOMPARE(form->mousePointer(), 99);
    }
    for (const char* name : { "Frame1", "Option1", "Option2" }) {
        // The reverse start: from 99, the frame and the options must bring the pointer back to 0.
        form->setMousePointer(99);
        moveOver(form->findChild<QWidget*>(QLatin1String(name)));
        QCOMPARE(form->mousePointer(), 0);
    }
    form->setMousePointer(99);
    moveOver(form.get());
    QCOMPARE(form->mousePointer(), 0);
    // Without a hand pointer file, 99 shows the arrow.
    form->setMousePointer(99);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    form->setMousePointer(11);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    QVERIFY(form->isBusy());
}

// Starts from 11 and never resets it, so one control that applied its usual 99 or 0 would fail the
// check right after its move. The window's own background is tried last.
void TestMainWindow::hourglassStaysOverEveryControl()
{
    auto form = makeForm();
    form->setMousePointer(11);
    for (const char* name : { "PushButton1", "PushButton2", "PushButton5", "Frame1", "Option1", "Option2" }) {
        auto* widget = form->findChild<QWidget*>(QLatin1String(name));
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QCOMPARE(form->mousePointer(), 11);
    }
    QMouseEvent move(
        QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &move);
    QCOMPARE(form->mousePointer(), 11);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
}

void TestMainWindow::handPointerFromProgramFolder()
{
    // The file has to be in the program folder before Form_Load runs. With it, 99 shows a bitmap
    // cursor where pointerRules, without the file, gets the arrow.
    QVERIFY(QFile::copy(QStringLiteral(MERGELOFT_SOURCE_DIR "/resources/HAND-M.CUR"),
        m_programFolder->filePath(QStringLiteral("HAND-M.CUR"))));
    auto form = makeForm();
    QVERIFY(form->Form_Load());
    QVERIFY(form->hasHandPointer());
    form->setMousePointer(99);
    QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form->cursor().hotSpot(), QPoint(7, 0));
    QVERIFY(m_dialogs.shown().isEmpty());
}

void TestMainWindow::skinOnlyWithSkinFile()
{
    {
        // The inner block destroys the unskinned window before the skin file appears, so the two
        // windows differ only in whether that file exists.
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QVERIFY(!form->isSkinned());
        QCOMPARE(form->findChild<QGroupBox*>()->palette().color(QPalette::Window), QColor(Qt::white));
    }
    QVERIFY(QDir(m_programFolder->path()).mkpath(QStringLiteral("x")));
    // Opened and closed without writing, so an empty file is enough to switch the skin on. The
    // folder is made first because QFile does not create missing folders.
    QFile skin(m_programFolder->filePath(QStringLiteral("x/o.cjs")));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.close();
    auto form = makeForm();
    QVERIFY(form->Form_Load());
    QVERIFY(form->isSkinned());
    // Once skinned, the window, the frame and both options take the application's button colour
    // instead of the designed white.
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(form->palette().color(QPalette::Window), face);
    for (const char* name : { "Frame1", "Option1", "Option2" })
        QCOMPARE(form->findChild<QWidget*>(QLatin1String(name))->palette().color(QPalette::Window), face);
}

void TestMainWindow::loadStepRestoresOptions_data()
{
    QTest::addColumn<QString>("stored1"); // empty: key absent
    QTest::addColumn<QString>("stored2");
    QTest::addColumn<bool>("selected1");
    QTest::addColumn<bool>("selected2");
    QTest::addColumn<QList<int>>("reportedLines");
    // No keys at all: the design choice, Option1, stays selected and nothing is reported.
    QTest::newRow("fresh user") << QString() << QString() << true << false << QList<int> {};
    QTest::newRow("option 2 stored") << "False"
                                     << "True" << false << true << QList<int> {};
    QTest::newRow("both false: neither") << "False"
                                         << "False" << false << false << QList<int> {};
    // The two options exclude each other, so with both stored as true only Option2 ends up
    // selected.
    QTest::newRow("both true: option 2 wins") << "True"
                                              << "True" << false << true << QList<int> {};
    // Numbers count as truth values: "0" is false and "-1" is true, giving the same result as
    // "False" and "True".
    QTest::newRow("numbers") << "0"
                             << "-1" << false << true << QList<int> {};
    QTest::newRow("garbage at 132 keeps design, goes on") << "maybe"
                                                          << "False" << true << false << QList<int> { 132 };
    // "False" has already cleared Option1 when the text for Option2 fails, and Option2 keeps its
    // unselected design state, so neither is selected.
    QTest::newRow("garbage at 134") << "False"
                                    << "?" << false << false << QList<int> { 134 };
    // Neither text can be read, so both options keep their design state; the first failure does
    // not stop the second read, hence two reports.
    QTest::newRow("both garbage") << "x"
                                  << "y" << true << false << QList<int> { 132, 134 };
}

void TestMainWindow::loadStepRestoresOptions()
{
    QFETCH(QString, stored1);
    QFETCH(QString, stored2);
    QFETCH(bool, selected1);
    QFETCH(bool, selected2);
    QFETCH(QList<int>, reportedLines);
    Settings& settings = m_settings->settings();
    // An empty column means the key is not written at all, which is a different case from storing
    // an empty text.
    if (!stored1.isEmpty())
        settings.write(
            Settings::applicationName(), Settings::sectionName(), QStringLiteral("Option1"), stored1);
    if (!stored2.isEmpty())
        settings.write(
            Settings::applicationName(), Settings::sectionName(), QStringLiteral("Option2"), stored2);
    // One answer per expected report. The later done() check fails if fewer reports appear, and
    // cleanup if more do.
    for (qsizetype i = 0; i < reportedLines.size(); ++i)
        m_dialogs.answerMessage();

    auto form = makeForm();
    QVERIFY(form->Form_Load());
    QCOMPARE((form->namingOption() == NamingOption::SheetName), selected1);
    QCOMPARE((form->namingOption() == NamingOption::FileAndSheet), selected2);
    QVERIFY(m_dialogs.done());
    // The reports are compared whole and in order, so for two garbage values the one for 132 must
    // come before the one for 134.
    QStringList expected;
    for (int line : reportedLines)
        expected << ErrorReport::compose(QStringLiteral("Type mismatch"), LoadLocation, line);
    QCOMPARE(m_dialogs.messages(), expected);
    // The load step itself writes nothing back.
    QCOMPARE(m_settings->storedText(QStringLiteral("Option1")),
        stored1.isEmpty() ? QStringLiteral("<absent>") : stored1);
}

void TestMainWindow::loadStepSetsCaptionTitleAndColumn()
{
    auto form = makeForm();
    // A wrong title is set beforehand, so the later check proves that Form_Load sets it and that
    // it wasn't right by chance.
    m_dialogs.setAppTitle(QStringLiteral("stale"));
    QVERIFY(form->Form_Load());
    QCOMPARE(form->windowTitle(), QStringLiteral("Mergeloft"));
    QCOMPARE(m_dialogs.appTitle(), QStringLiteral("Mergeloft"));
    QVERIFY(!form->windowIcon().isNull());
    auto* list = form->findChild<ListView1*>();
    QCOMPARE(list->columnCount(), 1);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Excel File(s)"));
    // 6500 / 15 is 433.33, cut to 433.
    QCOMPARE(list->columnWidth(0), 433); // 6500 twips
    QCOMPARE(list->count(), 0);
    QCOMPARE(m_office.warmUps, 1);
}

void TestMainWindow::optionClicksWriteBothKeys()
{
    auto form = makeForm();
    QVERIFY(form->Form_Load());
    form->show();
    auto* option2 = form->findChild<QRadioButton*>(QStringLiteral("Option2"));
    // Option2 goes first because Option1 is already selected for a fresh user, and a click on it
    // would change nothing. The way back uses the space key, so mouse and keyboard are both
    // covered.
    QTest::mouseClick(option2, Qt::LeftButton);
    QCOMPARE(m_settings->storedText(QStringLiteral("Option1")), QStringLiteral("False"));
    QCOMPARE(m_settings->storedText(QStringLiteral("Option2")), QStringLiteral("True"));
    auto* option1 = form->findChild<QRadioButton*>(QStringLiteral("Option1"));
    option1->setFocus();
    QTest::keyClick(option1, Qt::Key_Space);
    QCOMPARE(m_settings->storedText(QStringLiteral("Option1")), QStringLiteral("True"));
    QCOMPARE(m_settings->storedText(QStringLiteral("Option2")), QStringLiteral("False"));
}

// What the settings keep is what the next window shows, each option through both keys.
void TestMainWindow::storedNamingOptionComesBack_data()
{
    QTest::addColumn<int>("naming");
    QTest::addColumn<QString>("stored1");
    QTest::addColumn<QString>("stored2");
    QTest::newRow("sheet name") << int(NamingOption::SheetName) << "True"
                                << "False";
    QTest::newRow("file and sheet") << int(NamingOption::FileAndSheet) << "False"
                                    << "True";
    QTest::newRow("neither") << int(NamingOption::Neither) << "False"
                             << "False";
}

// A round trip: the option is written through Settings, its raw texts are checked under both keys,
// and a new window must then show the same option without any report. QTEST compares with the
// named column of the current row.
void TestMainWindow::storedNamingOptionComesBack()
{
    QFETCH(int, naming);
    Settings& settings = m_settings->settings();
    settings.setNamingOption(NamingOption(naming));
    QTEST(m_settings->storedText(QStringLiteral("Option1")), "stored1");
    QTEST(m_settings->storedText(QStringLiteral("Option2")), "stored2");
    auto form = makeForm();
    QVERIFY(form->Form_Load());
    QCOMPARE(int(form->namingOption()), naming);
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestMainWindow::missingOfficeEndsStartup_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes opens the download page") << true;
}

// Form_Load returns false whichever answer is given; the answer only decides whether the download
// page is opened. The warm-up must not have been started either.
void TestMainWindow::missingOfficeEndsStartup()
{
    QFETCH(bool, answerYes);
    m_office.installed = false;
    m_dialogs.answerMessage(answerYes ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    auto form = makeForm();
    QVERIFY(!form->Form_Load());
    QVERIFY(m_dialogs.done());
    const auto& shown = m_dialogs.shown().first();
    QCOMPARE(shown.buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(shown.icon, Dialogs::Icon::None);
    QCOMPARE(shown.title, QStringLiteral("Mergeloft"));
    // Compared byte for byte, so the mix of \r\n and bare \r line ends matters as much as the
    // words. The address comes from a build-time definition.
    const QByteArray expected
        = "Error 214878392\r\n\r\nOpenOffice is required to run this software. It is not "
          "installed on this computer.\r\rWoud you like to open this site now?\r\n\r\n(If you "
          "think this error is a mistake and you have OpenOffice installed, please email a "
          "screenshot of this error message and a screenshot of the OpenOffice 'About' window to "
        + QByteArray(MERGELOFT_TEST_SUPPORT_EMAIL) + ")";
    QCOMPARE(shown.text.toUtf8(), expected);
    QCOMPARE(m_dialogs.openedUrls().isEmpty(), !answerYes);
    if (answerYes)
        QCOMPARE(m_dialogs.openedUrls().first(), QUrl(AppConfig::officeDownloadUrl()));
    QCOMPARE(m_office.warmUps, 0);
}

void TestMainWindow::unreachableOfficeEndsTheShownWindow_data()
{
    QTest::addColumn<bool>("reached");
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("reached: nothing happens") << true << false;
    QTest::newRow("unreachable, No") << false << false;
    QTest::newRow("unreachable, Yes opens the download page") << false << true;
}

void TestMainWindow::unreachableOfficeEndsTheShownWindow()
{
    QFETCH(bool, reached);
    QFETCH(bool, answerYes);
    // Only an unreachable office raises a question. An answer queued for the reached row would be
    // left over and fail the done() check.
    if (!reached)
        m_dialogs.answerMessage(answerYes ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    auto form = makeForm();
    QVERIFY(form->Form_Load());
    QCOMPARE(m_office.warmUps, 1);
    QVERIFY(m_office.warmedUp);
    // Form_Load succeeds and asks nothing, since the outcome of the warm-up is still open at this
    // point.
    QVERIFY(m_dialogs.shown().isEmpty());
    form->showCentred();

    // The outcome arrives through the event loop, which the window's close must end.
    QTimer::singleShot(0, form.get(), [&] { m_office.warmedUp(reached); });
    bool timedOut = false;
    // When the office is reached, nothing should end the loop, so this timer does it after 200 ms
    // with status 7. When it is unreachable, 10 seconds is only a limit that keeps a loop nobody
    // ended from hanging the test. With the form as context, a timer still pending goes away with
    // the window and can't end a later test's loop.
    QTimer::singleShot(reached ? 200 : 10000, form.get(), [&] {
        timedOut = true;
        QCoreApplication::exit(7);
    });
    const int status = QCoreApplication::exec();
    // So the timer firing is the expected result for the reached row and a failure for the others,
    // where closing the window must end the loop with status 0.
    QCOMPARE(timedOut, reached);
    QCOMPARE(status, reached ? 7 : 0);
    QCOMPARE(form->isVisible(), reached);
    QCOMPARE(EventLoop::isAbandoned(), !reached);
    QVERIFY(m_dialogs.done());
    QCOMPARE(
        m_dialogs.messages(), reached ? QStringList() : QStringList { IsInstalled::MissingOfficeMessage() });
    if (!reached) {
        QCOMPARE(m_dialogs.shown().first().buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(m_dialogs.shown().first().title, QStringLiteral("Mergeloft"));
    }
    QCOMPARE(m_dialogs.openedUrls(),
        answerYes ? QList<QUrl> { QUrl(AppConfig::officeDownloadUrl()) } : QList<QUrl>());
}

// Creates the application object that widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
