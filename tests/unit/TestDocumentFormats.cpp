#include "import/DocumentFormats.h"

#include <QTest>

// The office filter a document is stored with follows its extension, whatever the letter case.
class TestDocumentFormats : public QObject
{
    Q_OBJECT

private slots:
    void officeFilter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter");
        QTest::newRow("ods") << "/out/merged.ods"
                             << "calc8";
        QTest::newRow("xlsx in capitals") << "/out/MERGED.XLSX"
                                          << "Calc MS Excel 2007 XML";
        QTest::newRow("xls") << "merged.xls"
                             << "MS Excel 97";
        QTest::newRow("csv") << "/samples/a.b.csv"
                             << "Text - txt - csv (StarCalc)";
        QTest::newRow("unknown") << "/out/merged.xlsm"
                                 << "";
        QTest::newRow("none") << "/out/merged"
                              << "";
        QTest::newRow("dot folder, no extension") << "/out.ods/merged"
                                                  << "";
    }

    void officeFilter()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QCOMPARE(DocumentFormats::officeFilterFor(path), filter);
    }

    // What --output accepts, in the order its message lists them; each can be stored.
    void mergeOutputs()
    {
        const QStringList extensions = DocumentFormats::mergeOutputExtensions();
        QCOMPARE(extensions,
            QStringList({ QStringLiteral("ods"), QStringLiteral("xlsx"), QStringLiteral("xls") }));
        for (const QString& extension : extensions)
            QVERIFY(!DocumentFormats::officeFilterFor(QStringLiteral("a.") + extension).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDocumentFormats)
#include "TestDocumentFormats.moc"
