/*
 * Clicks and drops on the real main window, with an office in memory and dialogs answered from a
 * script, and compares the texts that end up in its list. Before each test, init puts the same
 * files on disk and builds a new window on new settings and dialogs; cleanup takes them down
 * again, while the file tree and the office live as long as the test object. A test first scripts
 * the answers it needs, then sends the click or drop, then reads the list, the pointer and the
 * dialogs that were shown.
 */
#include "base/EventLoop.h"
#include "filelist/SampleFiles.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "mock/TempTree.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// "Add All Excel(s) In Folder", dropping onto the list and "Load Sample/Example Files" in the real window.
class TestFolderCommandsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addAllInFolderFillsTheListAndRemembersTheAnswers();
    void droppingAFolderAndAFileAppendsInDropOrder();
    void dataWithoutFilesIsRefused();
    void loadSampleFilesButton();

private:
    QStringList texts() const;

    // Shared by the tests of the class, since Qt Test runs them on one object; init writes its
    // files again each time.
    TempTree m_tree;
    std::unique_ptr<TempSettings> m_settings;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    FakeOffice m_office;
    std::unique_ptr<Form1> m_form;
    // Owned by the window, so it is valid from init until cleanup resets m_form.
    ListView1* m_list = nullptr;
};

void TestFolderCommandsWindow::init()
{
    QVERIFY(m_tree.isValid());
    // The names cover the cases the walk must tell apart: a plain match, a file of another type, a
    // lock file starting with ~$, and an upper-case extension in a subfolder. Loose.txt lies
    // outside Data, to be dropped on its own.
    for (const char* file : { "Data/Book1.xls", "Data/Notes.txt", "Data/~$Book1.xlsx", "Data/Sub/Book2.XLSX",
             "Loose.txt", "program/Samples/Budget.xlsx", "program/Samples/Sales.xlsx" })
        QVERIFY(m_tree.file(QString::fromLatin1(file)));
    EventLoop::resetAbandoned();
    m_settings = std::make_unique<TempSettings>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_form = std::make_unique<Form1>(Form1::Services {
        *m_dialogs, m_settings->settings(), m_office, m_office, m_tree.path(QStringLiteral("program")) });
    m_list = m_form->findChild<ListView1*>(QStringLiteral("ListView1"));
    QVERIFY(m_list);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestFolderCommandsWindow::cleanup()
{
    // The window was built on the dialogs and the settings, so it goes before them.
    m_form.reset();
    m_dialogs.reset();
    m_settings.reset();
    EventLoop::resetAbandoned();
}

QStringList TestFolderCommandsWindow::texts() const
{
    QStringList result;
    for (int position = 1; position <= m_list->count(); ++position)
        result.append(m_list->text(position));
    return result;
}

void TestFolderCommandsWindow::addAllInFolderFillsTheListAndRemembersTheAnswers()
{
    auto* button = m_form->findChild<QPushButton*>(QStringLiteral("PushButton4"));
    QVERIFY(button);
    m_dialogs->answerInput(QStringLiteral("xl*")).answerFolder(m_tree.path(QStringLiteral("Data")));
    // Seen from inside the walk: handled at its first yield.
    int pointerDuringWalk = -1;
    // Both start on values the checks below reject, so a callback that does not run fails the
    // test.
    Qt::CursorShape shapeDuringWalk = Qt::ArrowCursor;
    m_dialogs->onShow = [&](const ScriptedDialogs::Shown& shown) {
        if (shown.kind != ScriptedDialogs::Kind::Folder)
            return;
        // The folder dialog is shown before the walk starts, so a direct look here would come too
        // early; the queued call waits until events are next handled.
        QMetaObject::invokeMethod(
            this,
            [&] {
                pointerDuringWalk = m_form->mousePointer();
                shapeDuringWalk = m_form->cursor().shape();
            },
            Qt::QueuedConnection);
    };

    QTest::mouseClick(button, Qt::LeftButton);

    // With "xl*", Notes.txt does not match and ~$Book1.xlsx is left out although its extension
    // does; Book2.XLSX shows that case is ignored and subfolders are entered.
    QCOMPARE(texts(),
        (QStringList { m_tree.path(QStringLiteral("Data/Book1.xls")),
            m_tree.path(QStringLiteral("Data/Sub/Book2.XLSX")) }));
    QCOMPARE(m_settings->settings().get(Settings::Extension), QStringLiteral("xl*"));
    QCOMPARE(m_settings->settings().get(Settings::LastFolder), m_tree.path(QStringLiteral("Data")));
    QCOMPARE(pointerDuringWalk, 11);
    QCOMPARE(shapeDuringWalk, Qt::WaitCursor);
    QCOMPARE(m_form->mousePointer(), 0);
    QVERIFY2(m_dialogs->done(), qPrintable(m_dialogs->unexpected().join(QLatin1Char('\n'))));
    QVERIFY(m_dialogs->messages().isEmpty());
}

void TestFolderCommandsWindow::droppingAFolderAndAFileAppendsInDropOrder()
{
    // What a file manager drags: file URLs in the mime data, dropped on the list's viewport.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(m_tree.path(QStringLiteral("Data"))),
        QUrl::fromLocalFile(m_tree.path(QStringLiteral("Loose.txt"))) });
    QWidget* target = m_list->viewport();
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // The walk runs after the drop has returned to the dragging program.
    QCOMPARE(m_list->count(), 0);
    // Handles events until the four entries are there or the time runs out: three from Data, where
    // Notes.txt now counts because a drop asks for no extension, and Loose.txt.
    QTRY_COMPARE(m_list->count(), 4);
    QCOMPARE(texts(),
        (QStringList { m_tree.path(QStringLiteral("Data/Book1.xls")),
            m_tree.path(QStringLiteral("Data/Notes.txt")), m_tree.path(QStringLiteral("Data/Sub/Book2.XLSX")),
            m_tree.path(QStringLiteral("Loose.txt")) }));
    QCOMPARE(m_form->mousePointer(), 0);
    QVERIFY(m_dialogs->shown().isEmpty());
}

void TestFolderCommandsWindow::dataWithoutFilesIsRefused()
{
    QSignalSpy dropped(m_list, &ListView1::filesDropped);
    QMimeData text;
    text.setText(QStringLiteral("/not/a/file/drag"));
    // A web address is a URL but no local file, and the text merely looks like a path; neither may
    // make the drag acceptable.
    text.setUrls({ QUrl(QStringLiteral("https://example.org/Book1.xlsx")) });
    QWidget* target = m_list->viewport();
    const QPoint centre = target->rect().center();

    QDragEnterEvent enter(centre, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(!drop.isAccepted());

    // The same drag carrying a file is taken.
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(m_tree.path(QStringLiteral("Loose.txt"))) });
    QDragEnterEvent enterWithFile(centre, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enterWithFile);
    QVERIFY(enterWithFile.isAccepted());

    // Gives work queued by the refused drop a chance to run, so that the zero counts below mean
    // something. The accepted drag adds nothing either, as it was not dropped.
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(m_list->count(), 0);
}

void TestFolderCommandsWindow::loadSampleFilesButton()
{
    // Must come before the click: the button works from what is recorded in the settings.
    SampleFiles::RecordSampleFiles(m_settings->settings(), m_tree.path(QStringLiteral("program")));
    m_dialogs->answerMessage(Dialogs::Answer::Yes);
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("PushButton11")), Qt::LeftButton);
    QCOMPARE(texts(),
        (QStringList { m_tree.path(QStringLiteral("program/Samples/Budget.xlsx")),
            m_tree.path(QStringLiteral("program/Samples/Sales.xlsx")) }));
    QCOMPARE(m_dialogs->openedUrls(),
        QList<QUrl> { QUrl::fromLocalFile(m_tree.path(QStringLiteral("program/Samples/"))) });
    QVERIFY(m_dialogs->done());
}

QTEST_MAIN(TestFolderCommandsWindow)
#include "TestFolderCommandsWindow.moc"
