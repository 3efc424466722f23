/*
 * Builds small process trees in temporary folders and asks ExcelProcess::isRunning whether one of
 * the processes is Excel. A process counts by the file name of its first argument or of its exe
 * link, compared without regard to case. Passing the root in keeps the processes of the real
 * machine out of the result.
 */
#include "import/ExcelProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A fake process tree: one folder per process with its command line (NUL-separated) and, when given,
// an exe link.
class TestExcelProcess : public QObject
{
    Q_OBJECT

private:
    static void addProcess(const QString& root, const QString& pid, const QStringList& arguments,
        const QString& executable = QString())
    {
        QVERIFY(QDir(root).mkpath(pid));
        QFile cmdline(root + QLatin1Char('/') + pid + QStringLiteral("/cmdline"));
        QVERIFY(cmdline.open(QIODevice::WriteOnly));
        // A NUL after each argument, the last one included, is how Linux lays out cmdline; with no
        // arguments the file stays empty.
        for (const QString& argument : arguments) {
            cmdline.write(argument.toUtf8());
            cmdline.putChar('\0');
        }
        cmdline.close();
        // The link's target need not exist, so the name has to come from the link itself.
        if (!executable.isEmpty())
            QVERIFY(QFile::link(executable, root + QLatin1Char('/') + pid + QStringLiteral("/exe")));
    }

private slots:
    void detectsExcel_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("running");

        // The spaces in this path show that the first argument ends at the NUL, not at a blank.
        QTest::newRow("windows path")
            << QStringList { QStringLiteral("C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE"),
                   QStringLiteral("/e") }
            << QString() << true;
        QTest::newRow("lower case") << QStringList { QStringLiteral("c:\\office\\excel.exe") } << QString()
                                    << true;
        QTest::newRow("mixed case, slashes")
            << QStringList { QStringLiteral("/home/u/.wine/drive_c/Office/Excel.Exe") } << QString() << true;
        // With an empty command line the exe link alone decides.
        QTest::newRow("executable only") << QStringList() << QStringLiteral("/opt/office/EXCEL.EXE") << true;
        QTest::newRow("other windows program")
            << QStringList { QStringLiteral("C:\\windows\\system32\\services.exe") }
            << QStringLiteral("/usr/bin/wine64-preloader") << false;
        QTest::newRow("name only in an argument")
            << QStringList { QStringLiteral("/usr/bin/vim"), QStringLiteral("/tmp/EXCEL.EXE") }
            << QStringLiteral("/usr/bin/vim") << false;
        // Ends in EXCEL.EXE but is another program: the whole file name after the last separator
        // must match.
        QTest::newRow("longer name") << QStringList { QStringLiteral("C:\\tools\\NOTEXCEL.EXE") } << QString()
                                     << false;
        QTest::newRow("suffix after name")
            << QStringList { QStringLiteral("C:\\tools\\EXCEL.EXE.bak") } << QString() << false;
        QTest::newRow("kernel thread") << QStringList() << QString() << false;
    }

    void detectsExcel()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, executable);
        QFETCH(bool, running);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        // An unrelated process stands beside the tested one in each row.
        addProcess(
            root.path(), QStringLiteral("1"), { QStringLiteral("/sbin/init") }, QStringLiteral("/sbin/init"));
        addProcess(root.path(), QStringLiteral("4242"), arguments, executable);
        QCOMPARE(ExcelProcess::isRunning(root.path()), running);
    }

    void ignoresFoldersThatAreNotProcesses()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QStringList excel { QStringLiteral("C:\\Office\\EXCEL.EXE") };
        addProcess(root.path(), QStringLiteral("self"), excel);
        addProcess(root.path(), QStringLiteral("12ab"), excel);
        QVERIFY(!ExcelProcess::isRunning(root.path()));
        // The same command line under a name of digits only is found, so it was the folder names
        // that ruled out the other two.
        addProcess(root.path(), QStringLiteral("77"), excel);
        QVERIFY(ExcelProcess::isRunning(root.path()));
    }

    void missingRootMeansNotRunning()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(!ExcelProcess::isRunning(root.filePath(QStringLiteral("absent"))));
    }
};

QTEST_GUILESS_MAIN(TestExcelProcess)
#include "TestExcelProcess.moc"
