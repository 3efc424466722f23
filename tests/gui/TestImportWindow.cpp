/*
 * Runs whole imports from the real window, with workbooks and documents held in memory, and checks
 * the window during a run as well as after it. A test hooks the calls the run makes to the office;
 * there it reads the window at once, or queues clicks for the moment the run yields to the event
 * loop. The click on the start button returns when the run is over, so the checks that follow it
 * see the final state. Messages must be scripted before that click.
 */
#include "base/EventLoop.h"
#include "import/ImportRun.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

/// Runs an action inside the run's next yield.
template <typename Action> void atNextYield(Action action)
{
    // Queued, so the action runs when events are next handled and not inside the office call that
    // asked for it. What it captures by reference must live until then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::QueuedConnection);
}

/// The real window with the office in memory and three workbooks in its list.
struct Window
{
    // The form is built from the three members above it, so it has to stay declared after them:
    // members are made in this order and destroyed in reverse.
    ScriptedDialogs dialogs;
    TempSettings settings;
    FakeOffice office;
    Form1 form { Form1::Services {
        dialogs, settings.settings(), office, office, QCoreApplication::applicationDirPath() } };

    Window()
    {
        office.addWorkbook(QStringLiteral("/data/w1.xlsx"), list({ "A", "B" }));
        office.addWorkbook(QStringLiteral("/data/w2.xlsx"), list({ "C" }));
        office.addWorkbook(QStringLiteral("/data/w3.xlsx"), list({ "D" }));
        for (const char* path : { "/data/w1.xlsx", "/data/w2.xlsx", "/data/w3.xlsx" })
            listView()->append(QString::fromUtf8(path));
    }

    template <typename T> T* child(const char* name)
    {
        // A missing control ends the program here, so callers need not check for null.
        auto* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    ListView1* listView() { return child<ListView1>("ListView1"); }
    QProgressBar* progressBar() { return child<QProgressBar>("ProgressBar1"); }
    void click(const char* button) { child<QPushButton>(button)->click(); }

    QStringList listTexts()
    {
        QStringList texts;
        for (int i = 1; i <= listView()->count(); ++i)
            texts.append(listView()->text(i));
        return texts;
    }
};

} // namespace

class TestImportWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { EventLoop::resetAbandoned(); }

    void importFromTheWindow()
    {
        Window window;
        QString textWhileOpeningW2;
        int valueWhileOpeningW2 = -1;
        Qt::CursorShape cursorWhileOpening = Qt::ArrowCursor;
        window.office.onCall = [&](const QString& op) {
            // The count already includes the call being made, so 2 means that the second workbook
            // is about to be opened.
            if (op == QLatin1String("openWorkbook") && window.office.calls(op) == 2) {
                textWhileOpeningW2 = window.progressBar()->text();
                valueWhileOpeningW2 = window.progressBar()->value();
                cursorWhileOpening = window.form.cursor().shape();
            }
        };
        window.dialogs.answerMessage();
        window.click("PushButton2");

        QCOMPARE(window.dialogs.messages(), list({ "Done." }));
        QVERIFY(window.dialogs.done());
        QCOMPARE(textWhileOpeningW2, QStringLiteral("Processing: w2.xlsx"));
        // Second of three workbooks: 2 * 100 / 3 is 66 with the fraction dropped.
        QCOMPARE(valueWhileOpeningW2, 66);
        QCOMPARE(cursorWhileOpening, Qt::WaitCursor);
        QCOMPARE(window.office.documents().size(), 1);
        // Each workbook's sheets go in front of those already merged, in their own order: A B,
        // then C A B, then D C A B. The initial sheet is gone.
        QCOMPARE(window.office.documents().first()->names(), list({ "D", "C", "A", "B" }));
        QCOMPARE(window.progressBar()->value(), 0);
        QCOMPARE(window.progressBar()->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(window.form.mousePointer(), WindowState::DefaultPointer);
        QCOMPARE(window.form.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!window.form.importRun().importBusy());
    }

    // While the run yields with the hourglass up, Move Up and a second start do nothing; a naming
    // option chosen meanwhile applies to the worksheets that follow.
    void clicksDuringTheRun()
    {
        Window window;
        bool busy = false;
        QStringList listAfterMoveUp;
        window.office.onCall = [&](const QString& op) {
            // Acts once, at the close of w1, when its sheets have been merged and two workbooks
            // are still to come.
            if (op != QLatin1String("close") || window.office.calls(op) != 1)
                return;
            atNextYield([&] {
                busy = window.form.isBusy();
                // Entry 3 could move up in an idle window, so an unchanged list shows that the
                // click was refused.
                window.listView()->select(3);
                window.click("PushButton5");
                listAfterMoveUp = window.listTexts();
                window.click("PushButton2");
                window.child<QRadioButton>("Option2")->click();
            });
        };
        window.dialogs.answerMessage();
        window.click("PushButton2");

        QVERIFY(busy);
        QCOMPARE(listAfterMoveUp, list({ "/data/w1.xlsx", "/data/w2.xlsx", "/data/w3.xlsx" }));
        // A second start would have connected again.
        QCOMPARE(window.office.calls(QStringLiteral("connect")), 1);
        QCOMPARE(window.office.documents().size(), 1);
        // A and B were merged before Option2 was chosen and keep their plain names; C and D come
        // later and get the workbook's name in front.
        QCOMPARE(window.office.documents().first()->names(), list({ "w3 - D", "w2 - C", "A", "B" }));
        QCOMPARE(window.dialogs.messages(), list({ "Done." }));
        QVERIFY(!window.form.importRun().importBusy());
    }

    // The window keeps what one run remembers for the next: a new document whose sheets cannot be counted
    // loses the initial sheets the run before recorded.
    void theNextRunGoesOnFromWhatThisOneRemembered()
    {
        Window window;
        window.dialogs.answerMessage();
        window.click("PushButton2");
        QCOMPARE(window.form.importSession().initialSheetNames, list({ "Sheet1" }));

        window.office.initialSheets = list({ "Sheet1", "Sheet2" });
        // Calls are numbered over the life of the office, so the count so far plus one picks the
        // next run's first count.
        window.office.failCall(QStringLiteral("sheetCount"),
            window.office.calls(QStringLiteral("sheetCount")) + 1, QStringLiteral("cannot count the sheets"));
        // One answer for the error and one for the closing message.
        window.dialogs.answerMessage().answerMessage();
        window.click("PushButton2");

        QVERIFY(window.dialogs.done());
        const QStringList messages = window.dialogs.messages();
        // One message from the first run, two from the second.
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages.at(1).startsWith(QStringLiteral("cannot count the sheets\r\n"))
                && messages.at(1).contains(QStringLiteral("at line 122\r\r")),
            qPrintable(messages.at(1)));
        QCOMPARE(messages.at(2), QStringLiteral("Done."));
        QCOMPARE(window.office.documents().size(), 2);
        // Sheet1 is removed because the first run recorded that name; Sheet2 was not recorded and
        // stays.
        QCOMPARE(window.office.documents().at(1)->names(), list({ "D", "C", "A", "B", "Sheet2" }));
        QCOMPARE(window.form.importSession().initialSheetNames, list({ "Sheet1" }));
    }
};

QTEST_MAIN(TestImportWindow)
#include "TestImportWindow.moc"
