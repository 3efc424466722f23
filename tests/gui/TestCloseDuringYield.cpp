#include "base/EventLoop.h"
#include "import/ImportRun.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
QByteArray settingsFile(const TempSettings& settings)
{
    QFile file(settings.file());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}
} // namespace

// Closing the main window ends the program at once, even while a handler yields to the event loop.
class TestCloseDuringYield : public QObject
{
    Q_OBJECT

private slots:
    void init() { EventLoop::resetAbandoned(); }
    void cleanup() { EventLoop::resetAbandoned(); }
    void closeWhileImportYields();

private:
    QTemporaryDir m_programFolder;
};

void TestCloseDuringYield::closeWhileImportYields()
{
    TempSettings settings;
    ScriptedDialogs dialogs;
    FakeOffice office;
    office.addWorkbook(QStringLiteral("/w/One.xlsx"), QStringList { QStringLiteral("A") });
    office.addWorkbook(QStringLiteral("/w/Two.xlsx"), QStringList { QStringLiteral("B") });

    Form1 form({ dialogs, settings.settings(), office, office, m_programFolder.path() });
    QVERIFY(form.Form_Load());
    const auto settingsBefore = settingsFile(settings);
    form.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* list = form.findChild<ListView1*>();
    list->append(QStringLiteral("/w/One.xlsx"));
    list->append(QStringLiteral("/w/Two.xlsx"));

    // The click runs inside the program's event loop, which the close must end; the first yield of the run
    // (before the first workbook is opened) delivers the close.
    bool closedDuringRun = false;
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, &form, [&] {
        QTimer::singleShot(0, &form, [&] {
            closedDuringRun = form.importRun().importBusy();
            form.close();
        });
        form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
    });
    bool stillRunning = false;
    QTimer::singleShot(10000, &form, [&] {
        stillRunning = true;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!stillRunning);
    QCOMPARE(quitting.count(), 1);

    QVERIFY(closedDuringRun);
    QVERIFY(!form.isVisible());
    // The run stopped where it stood: no workbook opened, no message, no busy flag left behind.
    QCOMPARE(office.calls(QStringLiteral("openWorkbook")), 0);
    QVERIFY(office.calls(QStringLiteral("newDocument")) + office.calls(QStringLiteral("sheetCount")) > 0);
    QVERIFY(dialogs.shown().isEmpty());
    QVERIFY(!form.importRun().importBusy());
    // The created document stays as it is, initial sheet included: the user still has it open.
    QCOMPARE(office.documents().size(), 1);
    QCOMPARE(office.documents().first()->sheetNames(), QStringList { QStringLiteral("Sheet1") });
    // Nothing was written to the settings at close.
    QCOMPARE(settingsFile(settings), settingsBefore);

    // No handler runs afterwards.
    form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
    QCOMPARE(office.documents().size(), 1);
    list->select(1);
    form.findChild<QPushButton*>(QStringLiteral("PushButton10"))->click();
    QCOMPARE(list->count(), 2);
}

QTEST_MAIN(TestCloseDuringYield)
#include "TestCloseDuringYield.moc"
