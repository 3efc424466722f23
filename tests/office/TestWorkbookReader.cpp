#include "CalcApi.h"
#include "DocumentContent.h"
#include "ExcelApi.h"
#include "OfficeFixture.h"
#include "SampleWorkbooks.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <unistd.h>

// Workbooks opened through the office as the import opens them: hidden, read-only, never asking.
class TestWorkbookReader : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;

    QString path(const QString& name) const { return m_office->path(name); }

    WorkbookReader& reader() { return m_office->backend().reader(); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xlsx")));
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xls")));
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.ods")));

        WorkbookSpec secret = SampleWorkbooks::single(QStringLiteral("Secret"));
        secret.password = QStringLiteral("pass word");
        kit.createWorkbook(secret, path(QStringLiteral("encrypted.xlsx")));
        kit.createWorkbook(secret, path(QStringLiteral("encrypted.xls")));
        // Encrypted workbooks of both kinds live in an OLE compound file, unlike plain .xlsx (a zip).
        QVERIFY(readFile(path(QStringLiteral("encrypted.xlsx")))
                    .startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
        QVERIFY(readFile(path(QStringLiteral("mixed.xlsx"))).startsWith("PK"));

        const QByteArray workbook = readFile(path(QStringLiteral("mixed.xlsx")));
        writeFile(path(QStringLiteral("truncated.xlsx")), workbook.left(workbook.size() / 2));
        writeFile(path(QStringLiteral("empty.xlsx")), QByteArray());
        QByteArray noise(4096, '\0');
        QRandomGenerator generator(7);
        for (char& byte : noise)
            byte = static_cast<char>(generator.bounded(256));
        writeFile(path(QStringLiteral("garbage.xlsx")), noise);
        writeFile(path(QStringLiteral("notes.txt")), "Shopping list\nmilk\neggs\n");
        writeFile(path(QStringLiteral("locked.xlsx")), workbook);
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.xlsx")), QFileDevice::WriteOwner));
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder.xlsx"))));
    }

    void cleanupTestCase() { m_office.reset(); }

    void readsWorksheetsInTabOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("mixed.xlsx");
        QTest::newRow("xls") << QStringLiteral("mixed.xls");
        QTest::newRow("ods") << QStringLiteral("mixed.ods");
    }

    void readsWorksheetsInTabOrder()
    {
        QFETCH(QString, file);
        const int documentsBefore = m_office->kit().openDocumentCount();
        const auto excel = reader().openWorkbookInNewExcel(path(file));
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 1);
        QCOMPARE(excel->workbookCount(), 1);
        const auto workbook = excel->workbook(1);
        QCOMPARE(workbook->worksheetCount(), 3);
        QStringList names;
        for (int j = 1; j <= workbook->worksheetCount(); ++j)
            names << workbook->worksheet(j)->name();
        QCOMPARE(
            names, (QStringList { QStringLiteral("Data"), QStringLiteral("Grüße"), QStringLiteral("Last") }));
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(0));
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(4));
        QVERIFY_THROWS_EXCEPTION(Failure, excel->workbook(2));

        excel->setDisplayAlerts(false);
        excel->quit();
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
        QCOMPARE(excel->workbookCount(), 0);
        QVERIFY_THROWS_EXCEPTION(Failure, excel->workbook(1));
    }

    void refusesWhatIsNoWorkbook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        const QString unusable = QStringLiteral("it is damaged, protected by a password or not a workbook.");
        const QString password = QStringLiteral(": it is protected by a password.");
        QTest::newRow("missing") << QStringLiteral("missing.xlsx") << QStringLiteral("Cannot find");
        QTest::newRow("empty") << QStringLiteral("empty.xlsx") << QStringLiteral("is empty");
        QTest::newRow("garbage") << QStringLiteral("garbage.xlsx") << unusable;
        QTest::newRow("truncated zip") << QStringLiteral("truncated.xlsx") << unusable;
        QTest::newRow("encrypted xlsx") << QStringLiteral("encrypted.xlsx") << password;
        QTest::newRow("encrypted xls") << QStringLiteral("encrypted.xls") << password;
        QTest::newRow("text file") << QStringLiteral("notes.txt") << unusable;
        QTest::newRow("folder") << QStringLiteral("folder.xlsx") << QStringLiteral("is a folder");
        QTest::newRow("unreadable") << QStringLiteral("locked.xlsx") << QStringLiteral("Cannot read");
    }

    void refusesWhatIsNoWorkbook()
    {
        QFETCH(QString, file);
        QFETCH(QString, why);
        if (file == QLatin1String("locked.xlsx") && ::geteuid() == 0)
            QSKIP("root reads every file");
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = m_office->kit().openDocumentCount();
        try {
            reader().openWorkbookInNewExcel(path(file));
            QFAIL("opened");
        } catch (const OfficeLost& lost) {
            QFAIL(qPrintable(QStringLiteral("the office was lost: ") + lost.description()));
        } catch (const Failure& failure) {
            QVERIFY2(failure.description().contains(path(file)), qPrintable(failure.description()));
            QVERIFY2(failure.description().contains(why), qPrintable(failure.description()));
            // The office's own source locations mean nothing to a user.
            QVERIFY2(!failure.description().contains(QLatin1String(".cxx:")), qPrintable(failure.description()));
        }
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    void leavesTheSourceUntouched()
    {
        const QString file = path(QStringLiteral("mixed.xlsx"));
        const QDateTime modified = QFileInfo(file).lastModified();
        const QByteArray hash = fileHash(file);
        const QStringList folder = QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden);

        const auto excel = reader().openWorkbookInNewExcel(file);
        const auto workbook = excel->workbook(1);
        for (int j = 1; j <= workbook->worksheetCount(); ++j)
            workbook->worksheet(j)->copyCells();
        // No lock file while it is open either: read-only documents are not locked.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden), folder);
        excel->quit();

        QCOMPARE(QFileInfo(file).lastModified(), modified);
        QCOMPARE(fileHash(file), hash);
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden), folder);
    }

    void quitClosesOnlyItsOwnDocument()
    {
        const QString file = path(QStringLiteral("mixed.xlsx"));
        const int documentsBefore = m_office->kit().openDocumentCount();
        // The user has the same workbook open in the office.
        const auto desktop = m_office->backend().office().createServiceManager()->createDesktop();
        const auto users = desktop->loadComponentFromURL(
            QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()), QStringLiteral("_blank"), 0, {});
        const auto first = reader().openWorkbookInNewExcel(file);
        const auto second = reader().openWorkbookInNewExcel(path(QStringLiteral("mixed.xls")));
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 3);

        first->quit();
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 2);
        QCOMPARE(users->sheetCount(), 3);
        QCOMPARE(second->workbook(1)->worksheet(3)->name(), QStringLiteral("Last"));
        second->quit();
        QCOMPARE(users->sheetName(0), QStringLiteral("Data"));
        m_office->kit().close(*users);
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
    }

    void aForgottenInstanceClosesItsDocument()
    {
        const int documentsBefore = m_office->kit().openDocumentCount();
        {
            const auto excel = reader().openWorkbookInNewExcel(path(QStringLiteral("mixed.xlsx")));
            QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 1);
        }
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
    }

    void nothingIsLeftOpen() { QCOMPARE(m_office->kit().openDocumentUrls(), QStringList()); }
};

QTEST_GUILESS_MAIN(TestWorkbookReader)
#include "TestWorkbookReader.moc"
