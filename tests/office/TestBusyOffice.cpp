#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <thread>

using namespace std::chrono_literals;

namespace {

// How long the office may go without progress; every slow call here keeps it busy for several times as
// long.
constexpr int LimitMs = 3000;
// Each row's formula sums a million numbers; the office computes them as it loads the workbook. The rows
// are counted on this machine (see initTestCase), starting here.
constexpr int FirstFormulaRows = 140;
// How long the slow workbook's load should take, in limits; a test of a call longer than the limit shows
// nothing below two.
constexpr double LoadInLimits = 3.5;

QString formula(int row)
{
    return QStringLiteral("=SUMPRODUCT(ROW(A1:A1000000)*%1)").arg(row);
}

QString formulaValue(int row)
{
    return QString::number(500000500000LL * row);
}

/// A small text workbook the office takes many seconds to load, all of them computing.
bool writeSlowWorkbook(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Id,Sum\n";
    for (int row = 1; row <= rows; ++row)
        text += QByteArray::number(row) + ',' + formula(row).toUtf8() + '\n';
    return file.write(text) == text.size();
}

/// How often a text occurs in one member of a zip package (an .ods is one).
int countInZipMember(const QString& path, const QString& member, const QString& text)
{
    return static_cast<int>(zipMember(path, member).count(text.toUtf8()));
}

} // namespace

// An office that works on one call for several times the call limit is left to finish; one that stops
// answering in the middle of such a call is still given up.
class TestBusyOffice : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QString m_workbook;
    int m_rows = FirstFormulaRows;

    qint64 timedLoad()
    {
        QElapsedTimer timer;
        timer.start();
        m_office->backend().reader().open(m_workbook)->close();
        return timer.elapsed();
    }

private slots:
    // The machine decides how many rows make a slow load: as many as take a few limits here.
    void initTestCase()
    {
        m_office.emplace(LimitMs);
        m_workbook = m_office->path(QStringLiteral("slow.csv"));
        m_office->start();
        for (int round = 0; round < 4; ++round) {
            QVERIFY(writeSlowWorkbook(m_workbook, m_rows));
            const qint64 elapsed = timedLoad();
            qInfo("%d rows load in %lld ms", m_rows, elapsed);
            if (elapsed >= LoadInLimits * LimitMs * 0.8)
                return;
            const double scale = LoadInLimits * LimitMs / static_cast<double>(std::max<qint64>(elapsed, 100));
            m_rows = static_cast<int>(m_rows * std::min(scale, 20.0)) + 1;
        }
        QVERIFY(writeSlowWorkbook(m_workbook, m_rows));
    }

    void cleanupTestCase() { m_office.reset(); }

    void loadLongerThanTheLimitEnds()
    {
        QElapsedTimer timer;
        timer.start();
        const auto workbook = m_office->backend().reader().open(m_workbook);
        const qint64 elapsed = timer.elapsed();
        qInfo("the load took %lld ms", elapsed);
        // Otherwise this shows nothing: the machine sped up well beyond what initTestCase measured.
        QVERIFY2(elapsed > 2 * LimitMs, qPrintable(QStringLiteral("the load took %1 ms").arg(elapsed)));
        QCOMPARE(workbook->worksheetCount(), 1);
        workbook->close();
    }

    // The batch program with the same limit, on an office of its own: every formula arrives, computed.
    void slowWorkbookMergesCompletely()
    {
        const QString output = m_office->path(QStringLiteral("merged.ods"));
        QElapsedTimer timer;
        timer.start();
        const BatchProcess::Result run = BatchProcess::run(
            { QStringLiteral("--quiet"), QStringLiteral("--output=") + output, m_workbook },
            m_office->path(QStringLiteral("batch")), m_office->path(QString()),
            { { QStringLiteral("MERGELOFT_OFFICE_TIMEOUT_MS"), QString::number(LimitMs) } });
        qInfo("the batch run took %lld ms", timer.elapsed());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // Every formula arrived, computed.
        const QString content = QStringLiteral("content.xml");
        QCOMPARE(
            countInZipMember(output, content, QStringLiteral("table:formula=\"of:=SUMPRODUCT(")), m_rows);
        for (const int row : { 1, m_rows }) {
            QCOMPARE(countInZipMember(
                         output, content, QStringLiteral("office:value=\"%1\"").arg(formulaValue(row))),
                1);
        }
    }

    // SIGSTOP on soffice.bin well into a load: given up a limit after the stop, not a limit after the call
    // began.
    void stoppedDuringALoadIsGivenUp()
    {
        m_office->start();
        const qint64 pid = m_office->backend().officePid();
        QVERIFY(pid != 0);
        QElapsedTimer timer;
        timer.start();
        std::atomic<qint64> stoppedAt { -1 };
        // The load lasts more than twice the limit (see above): the stop lands in it, shortly before a limit
        // counted from the start of the call would pass.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(LimitMs * 5 / 6));
            const qint64 now = timer.elapsed();
            if (::kill(static_cast<pid_t>(pid), SIGSTOP) == 0)
                stoppedAt = now;
        });
        std::optional<Failure> failure;
        try {
            m_office->backend().reader().open(m_workbook)->close();
        } catch (const Failure& thrown) {
            failure = thrown;
        }
        const qint64 endedAt = timer.elapsed();
        stopper.join();
        QVERIFY(stoppedAt >= 0);
        QVERIFY(failure);
        QCOMPARE(failure->number(), ErrorNumber::OfficeLost);
        QCOMPARE(failure->description(),
            QStringLiteral("The office stopped answering for %1 seconds and was ended.").arg(LimitMs / 1000));
        qInfo("given up %lld ms after the stop", endedAt - stoppedAt);
        // The last look before the stop may start the limit a little early: a quarter of a second, more on
        // a crowded machine. A limit counted from the start of the call would end it half a second after.
        QVERIFY2(endedAt - stoppedAt >= LimitMs - 1000,
            qPrintable(QStringLiteral("given up %1 ms after the stop").arg(endedAt - stoppedAt)));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 10000);

        // The next call gets an office of its own.
        m_office->start();
        QVERIFY(m_office->backend().officePid() != 0);
        QVERIFY(m_office->backend().officePid() != pid);
    }
};

QTEST_GUILESS_MAIN(TestBusyOffice)
#include "TestBusyOffice.moc"
