/*
 * Checks start-up with no usable office at two levels: once in-process, with a real backend and
 * window and scripted dialogs, and then by running the built program as a child process. The
 * set-up writes two shell scripts that stand in for an office and puts one of them first on PATH;
 * both levels take their office paths from the same temporary folder. In the child runs, settings
 * go in through environment variables, and what the program did comes back as lines in a record
 * file. Those lines are compared with the rows of a data table, so both the events and their order
 * count.
 */
#include "base/AppConfig.h"
#include "base/EventLoop.h"
#include "import/IsInstalled.h"
#include "import/uno/OfficeBackend.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Starting the program where the configured office does not exist or cannot be reached: the real backend
// and window, and the program itself as it starts.
class TestStartupWithoutOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void configuredOfficeMissingEndsStartUp();
    // Qt Test pairs this by its suffix with the test of the same name, and runs that test once for
    // each row added here.
    void programEndsWithoutItsOffice_data();
    void programEndsWithoutItsOffice();

private:
    void writeScript(const QString& path, const QByteArray& text);

    QTemporaryDir m_dir;
    QByteArray m_path;
};

namespace {

// The question as the program's test hook records it.
QString recordedQuestion(bool windowVisible)
{
    // The record holds one event per line, so the message's own line breaks must become visible
    // escapes: a carriage return and line feed turn into the four characters \r\n. Otherwise
    // splitting the record at line feeds would cut one question into several entries.
    QString text = IsInstalled::MissingOfficeMessage();
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("message (window %1): ").arg(QLatin1String(windowVisible ? "visible" : "hidden"))
        + text;
}

} // namespace

// A failed check returns from this helper only, but still marks the running test function as
// failed.
void TestStartupWithoutOffice::writeScript(const QString& path, const QByteArray& text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(text);
    script.close();
    // A newly created file has no execute permission, and without it the script could not be
    // started as an office.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestStartupWithoutOffice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An office that answers on PATH: only a fallback from the configured path could find it.
    writeScript(m_dir.filePath(QStringLiteral("bin/soffice")), "#!/bin/sh\necho 'LibreOffice 7.4 decoy'\n");
    // An office that answers its version but never serves the pipe: each start ends after a second.
    writeScript(m_dir.filePath(QStringLiteral("stalled/soffice")),
        "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'LibreOffice 7.4 stalled'; exit 0; fi\nsleep 1\n");
    // Kept before the change so that cleanupTestCase can put back the exact value. The child
    // program inherits the changed PATH too, as its environment is copied from this process.
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ':' + m_path);
    EventLoop::resetAbandoned();
}

void TestStartupWithoutOffice::cleanupTestCase()
{
    qputenv("PATH", m_path);
}

void TestStartupWithoutOffice::configuredOfficeMissingEndsStartUp()
{
    OfficeOptions options;
    options.sofficePath = m_dir.filePath(QStringLiteral("removed/program/soffice"));
    options.headless = true;
    options.profileDir = m_dir.filePath(QStringLiteral("profile"));
    OfficeBackend backend(options);
    // Empty although the decoy can be found on PATH: a configured path that does not exist is not
    // replaced by another office.
    QVERIFY2(backend.sofficePath().isEmpty(), qPrintable(backend.sofficePath()));

    ScriptedDialogs dialogs;
    dialogs.answerMessage(Dialogs::Answer::No);
    TempSettings settings;
    {
        Form1 form(Form1::Services { dialogs, settings.settings(), backend.office(), backend.reader(),
            m_dir.filePath(QStringLiteral("program")) });
        QVERIFY(!form.Form_Load());
    }
    QVERIFY(dialogs.done());
    QCOMPARE(dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown& question = dialogs.shown().first();
    // Both sides come from the same function, so this shows which message was asked but not its
    // wording; the literal text below pins that.
    QCOMPARE(question.text, IsInstalled::MissingOfficeMessage());
    QVERIFY(
        question.text.startsWith(QStringLiteral("Error 214878392\r\n\r\nOpenOffice is required to run this "
                                                "software. It is not installed on this computer.\r\rWoud you "
                                                "like to open this site now?\r\n\r\n")));
    QVERIFY(question.text.endsWith(AppConfig::supportEmail() + QStringLiteral(")")));
    QCOMPARE(question.title, QStringLiteral("Mergeloft"));
    QCOMPARE(question.buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(question.icon, Dialogs::Icon::None);
    QVERIFY(dialogs.openedUrls().isEmpty());
    // No office was started behind the question.
    QCOMPARE(backend.officePid(), 0);
    QVERIFY(!QFileInfo::exists(options.profileDir));
}

void TestStartupWithoutOffice::programEndsWithoutItsOffice_data()
{
    QTest::addColumn<QString>("soffice");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("record");
    const QString download = QStringLiteral("open: ") + AppConfig::officeDownloadUrl();
    QTest::newRow("missing, No") << "removed/program/soffice"
                                 << "no" << QStringList { recordedQuestion(false) };
    QTest::newRow("missing, Yes") << "removed/program/soffice"
                                  << "yes" << QStringList { recordedQuestion(false), download };
    // This script answers --version and so passes for an office, but any other start just sleeps
    // for a second and exits. The window is therefore already shown when the question comes, and
    // its closing is recorded as well.
    QTest::newRow("never serves its pipe, No")
        << "stalled/soffice"
        << "no"
        << QStringList { QStringLiteral("window shown"), recordedQuestion(true),
               QStringLiteral("window closed") };
}

void TestStartupWithoutOffice::programEndsWithoutItsOffice()
{
    QFETCH(QString, soffice);
    QFETCH(QString, answer);
    QFETCH(QStringList, record);
    // A new folder for each row, so no record, profile or settings carry over from the row before.
    QTemporaryDir run;
    QVERIFY(run.isValid());
    const QString recordFile = run.filePath(QStringLiteral("record"));
    const QString profile = run.filePath(QStringLiteral("profile"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), run.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), run.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), run.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("MERGELOFT_SOFFICE"), m_dir.filePath(soffice));
    environment.insert(QStringLiteral("MERGELOFT_OFFICE_PROFILE"), profile);
    environment.insert(QStringLiteral("MERGELOFT_OFFICE_HEADLESS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MERGELOFT_TEST_DIALOG_ANSWERS"), answer);
    environment.insert(QStringLiteral("MERGELOFT_TEST_DIALOG_RECORD"), recordFile);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(MERGELOFT_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // After a minute the child is killed and waited for, so that a hanging program fails the test
    // instead of blocking it or outliving it.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end on its own");
    }
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QFile file(recordFile);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), record);
    // Without an office found, none was started nor a profile made for one.
    if (soffice.startsWith(QLatin1String("removed/")))
        QVERIFY(!QFileInfo::exists(profile));
}

QTEST_MAIN(TestStartupWithoutOffice)
#include "TestStartupWithoutOffice.moc"
