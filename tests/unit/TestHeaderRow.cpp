#include "import/HeaderRow.h"

#include <optional>
#include <QtTest>

namespace {

/// Rows written a character a cell: "t" text, "n" a number or date, "." nothing; "" an empty row.
QList<HeaderRow::Row> rows(const QStringList& written)
{
    QList<HeaderRow::Row> result;
    for (const QString& row : written) {
        HeaderRow::Row cells;
        for (const QChar cell : row) {
            cells.filled += cell == u'.' ? 0 : 1;
            cells.text += cell == u't' ? 1 : 0;
        }
        result << cells;
    }
    return result;
}

QStringList lines(std::initializer_list<const char*> written)
{
    QStringList result;
    for (const char* row : written)
        result << QString::fromLatin1(row);
    return result;
}

QStringList repeated(const QString& row, int count)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << row;
    return result;
}

} // namespace

// Where the header row of a worksheet to stack is: the first row of the first hundred that holds text and
// fills at least half as many cells as the fullest of them, and at least two where any row fills two.
class TestHeaderRow : public QObject
{
    Q_OBJECT

private slots:
    void find_data()
    {
        QTest::addColumn<QStringList>("sheet");
        // The header's row from 0; -1: none could be told apart.
        QTest::addColumn<int>("header");

        QTest::newRow("header in the first row") << lines({ "tt", "tn", "tn" }) << 0;
        QTest::newRow("title, note and an empty row above") << lines({ "t", "t", "", "tt", "tn", "tn" }) << 3;
        QTest::newRow("empty rows above") << lines({ "", "", "tt", "tn" }) << 2;
        QTest::newRow("merged title: its text in its first cell only")
            << lines({ "t...", "tttt", "tnnn", "tnnn" }) << 1;
        QTest::newRow("header with a blank cell under a title")
            << lines({ "t", "t.tt", "tnnn", "tnnn" }) << 1;
        QTest::newRow("header with two blank cells of five")
            << lines({ "t", "t.t.t", "tnnnn", "tnnnn" }) << 1;
        QTest::newRow("header holding years") << lines({ "t", "", "tnn", "tnn", "tnn" }) << 2;
        QTest::newRow("a row of figures above the header") << lines({ "t", "nn", "tt", "tn" }) << 2;
        QTest::newRow("all numbers") << lines({ "nnn", "nnn", "nn." }) << -1;
        QTest::newRow("numbers under a title") << lines({ "t", "nnn", "nnn" }) << -1;
        QTest::newRow("one row") << lines({ "tt" }) << 0;
        QTest::newRow("one row of numbers") << lines({ "nn" }) << -1;
        QTest::newRow("one cell") << lines({ "t" }) << 0;
        QTest::newRow("empty sheet") << lines({}) << -1;
        QTest::newRow("only empty rows") << lines({ "", "" }) << -1;
        QTest::newRow("one column: its first text") << lines({ "t", "n", "n" }) << 0;
        QTest::newRow("one column under a title: the title") << lines({ "t", "t", "n", "n" }) << 0;
        QTest::newRow("header in row 25")
            << repeated(QStringLiteral("t"), 12) + repeated(QString(), 12) + lines({ "ttt", "tnn", "tnn" })
            << 24;
        QTest::newRow("header in row 100") << repeated(QStringLiteral("t"), 99) + lines({ "tt", "tn" }) << 99;
        // Below the rows looked at the fullest rows are titles, so the first of them is taken.
        QTest::newRow("header in row 101") << repeated(QStringLiteral("t"), 100) + lines({ "tt", "tn" }) << 0;
        QTest::newRow("below 100 empty rows, nothing looked at holds anything")
            << repeated(QString(), 100) + lines({ "tt", "tn" }) << -1;
        // What the rule cannot tell apart, taken as it says.
        QTest::newRow("a note of two cells is taken for the header")
            << lines({ "t", "tt", "", "tt", "tn" }) << 1;
        QTest::newRow("a header of one cell over two columns: the first full row")
            << lines({ "t", "tn", "tn" }) << 1;
        QTest::newRow("one far wider row raises the bar") << lines({ "tt", "tn", "tnnnn", "tn" }) << 2;
    }

    void find()
    {
        QFETCH(QStringList, sheet);
        QFETCH(int, header);
        QCOMPARE(HeaderRow::find(rows(sheet)).value_or(-1), header);
    }

    void cellsNeeded_data()
    {
        QTest::addColumn<int>("fullest");
        QTest::addColumn<int>("needed");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("three") << 3 << 2;
        QTest::newRow("four") << 4 << 2;
        QTest::newRow("five") << 5 << 3;
        QTest::newRow("ten") << 10 << 5;
        QTest::newRow("eleven") << 11 << 6;
    }

    void cellsNeeded()
    {
        QFETCH(int, fullest);
        QFETCH(int, needed);
        QCOMPARE(HeaderRow::cellsNeeded(fullest), needed);
    }
};

QTEST_GUILESS_MAIN(TestHeaderRow)
#include "TestHeaderRow.moc"
