#include "base/Failure.h"
#include "batch/BatchReport.h"
#include "batch/HeldReport.h"

#include <QTest>
#include <QTextStream>

// What a merge tells, on the spot or held for later: held, it reaches the report only when told, in its
// order, worded against what the report knows by then.
class TestHeldReport : public QObject
{
    Q_OBJECT

private:
    /// The entry a merge makes for a problem: its line only when the report had not heard of it.
    static HeldReport::Entry problem(const QString& what)
    {
        return [what](BatchReport& report, QTextStream& err) {
            const QString text = report.problem(1, 1, QStringLiteral("Data"), Failure(what));
            if (!text.isEmpty())
                err << text << '\n';
        };
    }
    static HeldReport::Entry line(const QString& text)
    {
        return [text](BatchReport&, QTextStream& err) { err << text << '\n'; };
    }

private slots:
    void onTheSpot()
    {
        BatchReport report({ QStringLiteral("a.xlsx") });
        QString text;
        QTextStream err(&text);
        HeldReport told(report, err);
        QVERIFY(!told.isHolding());
        told.tell(line(QStringLiteral("first")));
        err.flush();
        QCOMPARE(text, QStringLiteral("first\n"));
    }

    void heldUntilTold()
    {
        BatchReport report({ QStringLiteral("a.xlsx") });
        QString text;
        QTextStream err(&text);
        HeldReport held;
        QVERIFY(held.isHolding());
        held.tell(line(QStringLiteral("first")));
        held.tell(problem(QStringLiteral("cannot be read")));
        held.tell(line(QStringLiteral("last")));
        err.flush();
        QCOMPARE(text, QString());
        QCOMPARE(report.status(1), BatchReport::Status::Skipped);

        // The report heard of the problem meanwhile: held, it is worded now, and not said twice.
        problem(QStringLiteral("cannot be read"))(report, err);
        err.flush();
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        held.tellTo(report, err);
        err.flush();
        QCOMPARE(text.split(QLatin1Char('\n')).mid(1),
            (QStringList { QStringLiteral("first"), QStringLiteral("last"), QString() }));
        // Told once: nothing is left to tell again.
        held.tellTo(report, err);
        err.flush();
        QCOMPARE(text.count(QLatin1Char('\n')), 3);
    }
};

QTEST_GUILESS_MAIN(TestHeldReport)
#include "TestHeldReport.moc"
