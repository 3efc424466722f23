#include "AppConfig.h"
#include "EventLoop.h"
#include "Form1.h"
#include "Globals.h"
#include "IsInstalled.h"
#include "OfficeBackend.h"
#include "ScriptedDialogs.h"
#include "TempSettings.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Starting the program where the configured office does not exist: the real backend, the real window.
class TestStartupWithoutOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void configuredOfficeMissingEndsStartUp();

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

void TestStartupWithoutOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An office that answers on PATH: only a fallback from the configured path could find it.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    QFile decoy(m_dir.filePath(QStringLiteral("bin/soffice")));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write("#!/bin/sh\necho 'LibreOffice 7.4 decoy'\n");
    decoy.close();
    QVERIFY(decoy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ':' + m_path);
    Globals::SetProgramFolder(m_dir.filePath(QStringLiteral("program")));
    EventLoop::resetAbandoned();
}

void TestStartupWithoutOffice::cleanupTestCase()
{
    qputenv("PATH", m_path);
    Globals::SetProgramFolder(QString());
}

void TestStartupWithoutOffice::configuredOfficeMissingEndsStartUp()
{
    OfficeOptions options;
    options.sofficePath = m_dir.filePath(QStringLiteral("removed/program/soffice"));
    options.headless = true;
    options.profileDir = m_dir.filePath(QStringLiteral("profile"));
    OfficeBackend backend(options);
    QVERIFY2(backend.sofficePath().isEmpty(), qPrintable(backend.sofficePath()));

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::No);
    TempSettings settings;
    {
        Form1 form(Form1::Services{dialogs, settings.settings(), backend.office(), backend.reader()});
        QVERIFY(!form.Form_Load());
        QVERIFY(!form.isVisible());
    }
    QVERIFY(dialogs.done());
    QCOMPARE(dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown& question = dialogs.shown().first();
    QCOMPARE(question.text, IsInstalled::MissingOfficeMessage());
    QVERIFY(question.text.startsWith(QStringLiteral("Error 214878392\r\n\r\nOpenOffice is required to run this "
                                                    "software. It is not installed on this computer.\r\rWoud you "
                                                    "like to open this site now?\r\n\r\n")));
    QVERIFY(question.text.endsWith(AppConfig::supportEmail() + QStringLiteral(")")));
    QCOMPARE(question.title, QStringLiteral("Mergeloft"));
    QCOMPARE(question.buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(question.icon, Dialogs::Icon::None);
    QVERIFY(dialogs.openedUrls().isEmpty());
    // No window of the program appeared, and no office was started behind the question.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
    QCOMPARE(backend.officePid(), 0);
    QVERIFY(!QFileInfo::exists(options.profileDir));
}

QTEST_MAIN(TestStartupWithoutOffice)
#include "TestStartupWithoutOffice.moc"
