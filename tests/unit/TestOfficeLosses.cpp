#include "import/OfficeLosses.h"

#include <algorithm>
#include <QTest>

class TestOfficeLosses : public QObject
{
    Q_OBJECT

private slots:
    // A new office for each loss, as many as the merge may start; the next loss ends it.
    void newOfficesAreBounded()
    {
        OfficeLosses losses(3);
        QVERIFY(losses.startAnother());
        QVERIFY(losses.startAnother());
        QVERIFY(losses.startAnother());
        QVERIFY(!losses.startAnother());
        QCOMPARE(losses.losses(), 4);
    }

    // A workbook is left out the second time an office dies on it, and not for another's deaths.
    void workbookLeftOutTheSecondTime()
    {
        OfficeLosses losses;
        QVERIFY(!losses.diedOnWorkbook(4));
        QVERIFY(!losses.diedOnWorkbook(7));
        QVERIFY(losses.leftOut().isEmpty());
        QVERIFY(losses.diedOnWorkbook(4));
        QCOMPARE(losses.leftOut(), QSet<int>({ 4 }));
        QVERIFY(!losses.diedOnDocument(1));
        QVERIFY(losses.diedOnDocument(1));
        QCOMPARE(losses.leftOut(), QSet<int>({ 4 }));
    }

    // Halving finds the one workbook that kills an office alone, probing every half it narrows to, and
    // blames none when each survives alone.
    void findCulprit_data()
    {
        QTest::addColumn<QList<int>>("suspects");
        QTest::addColumn<QList<int>>("killers");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("deaths");
        QTest::newRow("first of four") << QList<int> { 1, 2, 3, 4 } << QList<int> { 2 } << 2 << 2;
        QTest::newRow("last of four") << QList<int> { 1, 2, 3, 4 } << QList<int> { 4 } << 4 << 1;
        QTest::newRow("third of five") << QList<int> { 10, 11, 12, 13, 14 } << QList<int> { 12 } << 12 << 2;
        QTest::newRow("alone") << QList<int> { 6 } << QList<int> { 6 } << 6 << 1;
        QTest::newRow("by chance") << QList<int> { 1, 2, 3 } << QList<int> {} << 0 << 0;
        QTest::newRow("alone, by chance") << QList<int> { 6 } << QList<int> {} << 0 << 0;
        QTest::newRow("none") << QList<int> {} << QList<int> {} << 0 << 0;
    }
    void findCulprit()
    {
        QFETCH(QList<int>, suspects);
        QFETCH(QList<int>, killers);
        QFETCH(int, expected);
        QFETCH(int, deaths);
        OfficeLosses losses(8);
        QList<QList<int>> probes;
        int culprit = 0;
        const OfficeLosses::Culprit found = losses.findCulprit(
            suspects,
            [&](const QList<int>& positions) {
                probes.append(positions);
                return std::any_of(positions.cbegin(), positions.cend(),
                    [&](int position) { return killers.contains(position); });
            },
            culprit);
        QCOMPARE(found, expected ? OfficeLosses::Culprit::Found : OfficeLosses::Culprit::None);
        QCOMPARE(culprit, expected);
        QCOMPARE(losses.losses(), deaths);
        // Left out only after a probe of it alone killed an office.
        if (expected) {
            QCOMPARE(losses.leftOut(), QSet<int>({ expected }));
            QVERIFY(probes.contains(QList<int> { expected }));
        } else {
            QVERIFY(losses.leftOut().isEmpty());
        }
    }

    // Out of new offices while halving: nothing is left out on a half-finished search.
    void findCulpritOutOfOffices()
    {
        OfficeLosses losses(1);
        int culprit = 0;
        const auto found = losses.findCulprit(
            { 1, 2, 3, 4 }, [](const QList<int>& positions) { return positions.contains(1); }, culprit);
        QCOMPARE(found, OfficeLosses::Culprit::NoOfficeLeft);
        QVERIFY(losses.leftOut().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOfficeLosses)
#include "TestOfficeLosses.moc"
