/*
 * Checks the table of file formats that a document's path is looked up in: the office's filter
 * name, the sheet limits and the naming rules of each. The look-ups go by the last extension in
 * any letter case and find nothing for an unknown one, which the filter functions tell by an empty
 * text and the format functions by a null pointer. The last test ties the accepted output
 * extensions to the filters, so that neither can change without the other.
 */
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
        // What follows the last dot counts, so "a.b.csv" is a csv.
        QTest::newRow("csv") << "/samples/a.b.csv"
                             << "Text - txt - csv (StarCalc)";
        QTest::newRow("unknown") << "/out/merged.xlsm"
                                 << "";
        QTest::newRow("none") << "/out/merged"
                              << "";
        // The dot belongs to the folder. Searching the whole path for the last dot would take
        // "ods/merged" for the extension.
        QTest::newRow("dot folder, no extension") << "/out.ods/merged"
                                                  << "";
    }

    void officeFilter()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QCOMPARE(DocumentFormats::officeFilterFor(path), filter);
    }

    // A stacked sheet written as text goes through the text filter for either separator, and for no other.
    void stackedTextFilter_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("filter");
        QTest::newRow("comma") << QChar(u',') << "Text - txt - csv (StarCalc)";
        QTest::newRow("tab") << QChar(u'\t') << "Text - txt - csv (StarCalc)";
        QTest::newRow("semicolon") << QChar(u';') << "";
        // A default QChar is the null character, which stands for no separator and gets no filter.
        QTest::newRow("none") << QChar() << "";
    }

    void stackedTextFilter()
    {
        QFETCH(QChar, separator);
        QTEST(DocumentFormats::stackedTextFilter(separator), "filter");
    }

    // The rules that differ by format come from its row, whatever the extension's letter case.
    void sheetRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("excelNames");
        // The older format has the small sheet, 65536 rows by 256 columns, and the capitals in the
        // name must not hide it.
        QTest::newRow("xls") << "/out/old.XLS" << 65536 << 256 << true;
        QTest::newRow("xlsx") << "new.xlsx" << 1048576 << 16384 << true;
        QTest::newRow("ods") << "calc.ods" << 1048576 << 16384 << false;
        QTest::newRow("csv: a sheet as Calc holds it") << "rows.csv" << 1048576 << 16384 << false;
    }

    void sheetRules()
    {
        QFETCH(QString, path);
        const DocumentFormats::Format* format = DocumentFormats::formatFor(path);
        // Stops the test here if the extension is not known, before the null pointer would be
        // followed below.
        QVERIFY(format);
        QTEST(format->rowLimit, "rows");
        QTEST(format->columnLimit, "columns");
        QTEST(format->excelSheetNames, "excelNames");
    }

    void unknownExtensionHasNoFormat()
    {
        QVERIFY(!DocumentFormats::formatFor(QStringLiteral("/out/merged.xlsm")));
        QVERIFY(!DocumentFormats::formatFor(QStringLiteral("/out.ods/merged")));
        // Compares pointers, so both ways of asking have to lead to the same entry and not merely
        // to equal ones.
        QCOMPARE(DocumentFormats::withExtension(QStringLiteral("Ods")),
            DocumentFormats::formatFor(QStringLiteral("a.ods")));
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
