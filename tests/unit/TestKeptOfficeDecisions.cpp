/*
 * Checks what is decided about an office kept between runs from values passed in: a record,
 * whether the process is alive, the options, the clock and the memory held. No office is started.
 * Each table test fills its columns in the slot ending in _data; the slot of the same name fetches
 * them by name, builds the record with kept() or passes none, and compares the answer with the
 * expected column. The record tests write real files to a temporary folder and edit the JSON text
 * to see that damaged records are refused.
 */
#include "import/KeptOffice.h"

#include <limits>
#include <QTemporaryDir>
#include <QtTest>

// Both types are used as columns of the test tables, so Qt's meta-type system has to know them
// before addColumn and QFETCH name them.
Q_DECLARE_METATYPE(KeptOffice::Found)
Q_DECLARE_METATYPE(KeptOffice::Watch::Action)

namespace {

// The record the tables start from. By default just one field is true, headless, which
// notARecord_data relies on when it replaces the text "true".
KeptOffice::State kept(qint64 deadline = 50000, bool inUse = false)
{
    return KeptOffice::State { 4242, deadline, QStringLiteral("/usr/bin/soffice"), true, inUse };
}

} // namespace

// The office kept between batch runs: what a run and the watcher decide from its record, and the record.
class TestKeptOfficeDecisions : public QObject
{
    Q_OBJECT

private slots:
    void onStart_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<QString>("soffice");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<KeptOffice::Found>("found");
        // Equal to the path in kept(), so a row using it agrees with the record about the program.
        const QString same = QStringLiteral("/usr/bin/soffice");
        using F = KeptOffice::Found;
        // The missing record decides alone: the process counts as alive and the options match, yet
        // there is nothing to reuse.
        QTest::newRow("nothing recorded") << false << false << true << same << true << F::Nothing;
        QTest::newRow("alive, started alike") << true << false << true << same << true << F::Reuse;
        QTest::newRow("gone") << true << false << false << same << true << F::Gone;
        QTest::newRow("another soffice")
            << true << false << true << QStringLiteral("/opt/libreoffice/program/soffice") << true
            << F::Replace;
        QTest::newRow("not headless") << true << false << true << same << false << F::Replace;
        // The empty path and the headless mismatch would each give Replace for a living process; a
        // dead one is answered with Gone before the options are compared.
        QTest::newRow("gone beats other options") << true << false << false << QString() << false << F::Gone;
        // Whatever serves the pipe now came from a run that died using it.
        QTest::newRow("left in use") << true << true << true << same << true << F::Replace;
        // The in-use mark outranks even a dead process: the same values without the mark give Gone
        // in the row "gone".
        QTest::newRow("left in use, gone") << true << true << false << same << true << F::Replace;
    }
    void onStart()
    {
        QFETCH(bool, recorded);
        QFETCH(bool, inUse);
        QFETCH(bool, alive);
        QFETCH(QString, soffice);
        QFETCH(bool, headless);
        // The inUse column has no effect in rows without a record, because the mark lives in the
        // record itself.
        const auto state = recorded ? std::optional(kept(50000, inUse)) : std::nullopt;
        QTEST(KeptOffice::onStart(state, alive, soffice, headless), "found");
    }

    void watch_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("residentKb");
        QTest::addColumn<KeptOffice::Watch::Action>("action");
        QTest::addColumn<qint64>("waitMs");
        using A = KeptOffice::Watch::Action;
        // Sizes are in KB, so this is 150 MB, a size that asks for no renewal.
        constexpr qint64 small = 150 * 1024;
        // The smallest size that asks for a renewal; the row "holding just the limit" shows that
        // the limit itself does not.
        constexpr qint64 large = KeptOffice::RenewAboveKb + 1;
        // The record's deadline is 50000.
        QTest::newRow("no longer kept")
            << false << false << true << qint64(1000) << small << A::Leave << qint64(0);
        QTest::newRow("office gone") << true << false << false << qint64(1000) << small << A::Leave
                                     << qint64(0);
        QTest::newRow("far from the deadline")
            << true << false << true << qint64(1000) << small << A::Wait << KeptOffice::PollMs;
        // 50000 - 49700 leaves 300 ms, so the wait is shortened from PollMs to wake exactly at the
        // deadline.
        QTest::newRow("just before the deadline")
            << true << false << true << qint64(49700) << small << A::Wait << qint64(300);
        // The deadline itself already counts as over; waiting 0 ms instead would only make the
        // watcher ask again.
        QTest::newRow("at the deadline")
            << true << false << true << qint64(50000) << small << A::End << qint64(0);
        QTest::newRow("past the deadline")
            << true << false << true << qint64(90000) << small << A::End << qint64(0);
        QTest::newRow("in use, before the deadline")
            << true << true << true << qint64(1000) << small << A::End << qint64(0);
        // Without the in-use mark a dead process gives Leave, as in "office gone". With it the
        // answer is End, so the mark has to be tested before the process.
        QTest::newRow("in use, office replaced meanwhile")
            << true << true << false << qint64(1000) << small << A::End << qint64(0);
        QTest::newRow("holding much memory")
            << true << false << true << qint64(1000) << large << A::Renew << qint64(0);
        QTest::newRow("holding just the limit") << true << false << true << qint64(1000)
                                                << KeptOffice::RenewAboveKb << A::Wait << KeptOffice::PollMs;
        // Exactly RenewLeastMs remain, and that still suffices for a renewal.
        QTest::newRow("holding much memory, with just enough time left")
            << true << false << true << 50000 - KeptOffice::RenewLeastMs << large << A::Renew << qint64(0);
        // One millisecond less than RenewLeastMs remains, so the memory is tolerated and the
        // ordinary wait applies until the deadline ends the office.
        QTest::newRow("holding much memory, ending soon anyway")
            << true << false << true << 50000 - KeptOffice::RenewLeastMs + 1 << large << A::Wait
            << KeptOffice::PollMs;
        // The deadline is judged before the memory: an office due to end is not renewed first.
        QTest::newRow("holding much memory, past the deadline")
            << true << false << true << qint64(90000) << large << A::End << qint64(0);
        QTest::newRow("holding much memory, in use")
            << true << true << true << qint64(1000) << large << A::End << qint64(0);
        QTest::newRow("holding much memory, gone")
            << true << false << false << qint64(1000) << large << A::Leave << qint64(0);
    }
    void watch()
    {
        QFETCH(bool, recorded);
        QFETCH(bool, inUse);
        QFETCH(bool, alive);
        QFETCH(qint64, now);
        QFETCH(qint64, residentKb);
        const auto state = recorded ? std::optional(kept(50000, inUse)) : std::nullopt;
        const KeptOffice::Watch next = KeptOffice::watch(state, alive, now, residentKb);
        // The action is compared first, so a wrong decision is reported as such and not as a wrong
        // waiting time.
        QTEST(next.action, "action");
        QTEST(next.waitMs, "waitMs");
    }

    void deadline_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("deadline");
        constexpr qint64 latest = std::numeric_limits<qint64>::max();
        // Seconds are turned into milliseconds: 300 * 1000 is added to the clock.
        QTest::newRow("default") << qint64(1700000000000) << qint64(300) << qint64(1700000300000);
        QTest::newRow("no time") << qint64(1700000000000) << qint64(0) << qint64(1700000000000);
        // A negative time counts as none, so the deadline never lies before now.
        QTest::newRow("less than none") << qint64(1700000000000) << qint64(-3) << qint64(1700000000000);
        // 2147483647 * 1000 does not fit an int; the product has to be formed in 64 bits.
        QTest::newRow("longest option")
            << qint64(1700000000000) << qint64(std::numeric_limits<int>::max())
            << qint64(1700000000000) + qint64(std::numeric_limits<int>::max()) * 1000;
        // 10 seconds are 10000 ms but only 5000 are left before the largest value. The sum would
        // overflow, so the result stops at that value.
        QTest::newRow("beyond the clock") << latest - 5000 << qint64(10) << latest;
        // 5 * 1000 fills the remaining 5000 ms exactly, the last case where the plain sum is still
        // right.
        QTest::newRow("exactly to the end") << latest - 5000 << qint64(5) << latest;
    }
    void deadline()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, seconds);
        QTEST(KeptOffice::deadline(now, seconds), "deadline");
    }

    void recordRoundTrip()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // A folder without a record reads as no record, the same answer as after remove() below.
        QCOMPARE(KeptOffice::read(profile.path()), std::nullopt);
        // A deadline a double would round.
        KeptOffice::State state { 31337, std::numeric_limits<qint64>::max() - 1,
            QStringLiteral("/opt/libre office/program/soffice"), false, true };
        QVERIFY(KeptOffice::write(profile.path(), state));
        QCOMPARE(KeptOffice::read(profile.path()), std::optional(state));
        // The second record is shorter, its deadline shrinking from 19 digits to 2, so bytes left
        // over from the first would spoil the reading.
        state.inUse = false;
        state.deadline = 12;
        QVERIFY(KeptOffice::write(profile.path(), state));
        QCOMPARE(KeptOffice::read(profile.path()), std::optional(state));
        // Written in one step: no scratch file is left beside it.
        QCOMPARE(QDir(profile.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QFileInfo(KeptOffice::statePath(profile.path())).fileName() });
        KeptOffice::remove(profile.path());
        QCOMPARE(KeptOffice::read(profile.path()), std::nullopt);
        // A folder that does not exist makes write() return false; the caller learns of it by the
        // result.
        QVERIFY(!KeptOffice::write(profile.filePath(QStringLiteral("missing/folder")), state));
    }

    void notARecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Each edited row works on its own copy, because QByteArray::replace changes the array it
        // is called on.
        const QByteArray whole = KeptOffice::toJson(kept());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << whole.left(whole.size() / 2);
        QTest::newRow("no process") << QByteArray(whole).replace("\"4242\"", "\"0\"");
        // The process number is stored as quoted text, and the bare JSON number is refused
        // although it has the same digits.
        QTest::newRow("process as a number") << QByteArray(whole).replace("\"4242\"", "4242");
        QTest::newRow("no deadline") << QByteArray(whole).replace("\"deadline\"", "\"until\"");
        QTest::newRow("headless as text") << QByteArray(whole).replace("true", "\"true\"");
        QTest::newRow("no soffice") << QByteArray(whole).replace("\"soffice\"", "\"program\"");
        QTest::newRow("a list") << QByteArray("[1,2]");
    }
    void notARecord()
    {
        QFETCH(QByteArray, json);
        QCOMPARE(KeptOffice::fromJson(json), std::nullopt);
        // The unchanged record itself is one.
        QCOMPARE(KeptOffice::fromJson(KeptOffice::toJson(kept())), std::optional(kept()));
    }
};

QTEST_GUILESS_MAIN(TestKeptOfficeDecisions)
#include "TestKeptOfficeDecisions.moc"
