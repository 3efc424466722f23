/*
 * Builds small ZIP archives in memory, reads them back, and damages single fields to see how the
 * reader answers. Two kinds of failure are kept apart: a structure the reader can't handle makes
 * fromBytes return nothing, while damage to one member lets the archive open and makes only that
 * member's read return nothing. The patches write at fixed offsets of the ZIP records, found from
 * the end record to the directory and on to the local header. They therefore depend on the exact
 * shape of sample(): two members, the first named "mimetype", and no archive comment.
 */
#include "import/ZipArchive.h"
#include "mock/ZipWriter.h"

#include <functional>
#include <limits>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Patch = std::function<void(QByteArray&)>;
// Lets a patch function be a column of the test tables.
Q_DECLARE_METATYPE(Patch)

// Packages read in this process: what comes back must be the member's bytes or nothing, never other bytes.
class TestZipArchive : public QObject
{
    Q_OBJECT

private:
    // As a read limit this is beyond any member's size, so nothing is cut and the whole member
    // gets checked.
    static constexpr qsizetype Whole = std::numeric_limits<qsizetype>::max();

    /// Bytes that deflate well and others that do not, so that a member spans several inflate rounds.
    static QByteArray mixed(qsizetype size)
    {
        // The last round usually overshoots, so the result is cut to exactly size bytes.
        QByteArray bytes;
        // The fixed seed makes each call return the same bytes; tests compare an archived copy
        // with a freshly made one.
        QRandomGenerator random(7);
        while (bytes.size() < size) {
            bytes += QByteArrayLiteral("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>");
            bytes += QByteArray::number(random.generate());
        }
        return bytes.left(size);
    }

    // The first member is stored and the second deflated, so both ways of reading can be damaged.
    // Changing the names or the order breaks the offset helpers below.
    static QByteArray sample()
    {
        return ZipWriter::archive({
            { QStringLiteral("mimetype"), QByteArrayLiteral("application/test") },
            { QStringLiteral("xl/workbook.xml"), mixed(300000), true },
        });
    }

    // ZIP numbers are little-endian and may lie at odd addresses, which this read allows. Bounds
    // are not checked: four bytes must exist at that position.
    static quint32 dword(const QByteArray& bytes, qsizetype at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    // The value's type decides how many bytes are written, two here and four in put32. data()
    // detaches, so other copies of the array keep their bytes.
    static void put16(QByteArray& bytes, qsizetype at, quint16 value)
    {
        qToLittleEndian(value, bytes.data() + at);
    }
    static void put32(QByteArray& bytes, qsizetype at, quint32 value)
    {
        qToLittleEndian(value, bytes.data() + at);
    }
    // An end record without a comment is 22 bytes long. Once something is appended to the archive,
    // this position is wrong.
    static qsizetype endRecord(const QByteArray& bytes) { return bytes.size() - 22; }
    /// The directory entry of the archive's first member.
    static qsizetype firstEntry(const QByteArray& bytes) { return dword(bytes, endRecord(bytes) + 16); }
    /// The directory entry of its second member (the first one's name is "mimetype").
    static qsizetype secondEntry(const QByteArray& bytes) { return firstEntry(bytes) + 46 + 8; }
    /// Where the second member's data starts (after the first member and its own local header).
    static qsizetype secondData(const QByteArray& bytes)
    {
        // Offset 42 of a directory entry holds the position of the local header. That header is 30
        // bytes plus the name, with no extra field counted here.
        const qsizetype header = dword(bytes, secondEntry(bytes) + 42);
        return header + 30 + QByteArrayLiteral("xl/workbook.xml").size();
    }

private slots:
    void readsMembersBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("deflated");
        QTest::newRow("stored") << QStringLiteral("content.xml") << QByteArrayLiteral("<office/>") << false;
        QTest::newRow("deflated") << QStringLiteral("content.xml") << QByteArrayLiteral("<office/>") << true;
        QTest::newRow("deflated over several rounds")
            << QStringLiteral("xl/sheet.xml") << mixed(500000) << true;
        // Empty members must read as an empty array, which differs from the nullopt that stands
        // for failure.
        QTest::newRow("empty, stored") << QStringLiteral("empty") << QByteArray() << false;
        QTest::newRow("empty, deflated") << QStringLiteral("empty") << QByteArray() << true;
        // The name has characters outside ASCII, so it must survive encoding in the archive and
        // decoding in names().
        QTest::newRow("name in UTF-8")
            << QStringLiteral("xl/Übersicht ✓.xml") << QByteArrayLiteral("ok") << true;
    }

    // The tested member stands between two others, and the last one uses the opposite method, so
    // each row reads stored and deflated data from one archive.
    void readsMembersBackExactly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(bool, deflated);
        const std::optional<ZipArchive> archive = ZipArchive::fromBytes(ZipWriter::archive({
            { QStringLiteral("mimetype"), QByteArrayLiteral("application/test") },
            { name, data, deflated },
            { QStringLiteral("last"), QByteArrayLiteral("after"), !deflated },
        }));
        QVERIFY(archive);
        QCOMPARE(archive->names(), QStringList({ QStringLiteral("mimetype"), name, QStringLiteral("last") }));
        QVERIFY(archive->contains(name));
        QCOMPARE(archive->read(name, Whole), std::optional(data));
        QCOMPARE(archive->read(QStringLiteral("last"), Whole), std::optional(QByteArrayLiteral("after")));
        QCOMPARE(archive->read(QStringLiteral("missing"), Whole), std::nullopt);
        QVERIFY(!archive->contains(QStringLiteral("missing")));
    }

    // The limits sit at the edges: nothing, one byte, a round buffer-like size, and one below, at
    // and above the member's size.
    void cutsAtTheLimit_data()
    {
        QTest::addColumn<bool>("deflated");
        QTest::addColumn<qsizetype>("limit");
        const qsizetype size = 300000;
        for (const bool deflated : { false, true }) {
            const char* kind = deflated ? "deflated" : "stored";
            for (const qsizetype limit :
                { qsizetype(0), qsizetype(1), qsizetype(65536), size - 1, size, size + 1 })
                QTest::addRow("%s, limit %lld", kind, static_cast<long long>(limit)) << deflated << limit;
        }
    }

    // A limit is no failure: the read returns the leading bytes, and a limit above the size
    // returns them all.
    void cutsAtTheLimit()
    {
        QFETCH(bool, deflated);
        QFETCH(qsizetype, limit);
        const QByteArray data = mixed(300000);
        const std::optional<ZipArchive> archive
            = ZipArchive::fromBytes(ZipWriter::archive({ { QStringLiteral("part"), data, deflated } }));
        QVERIFY(archive);
        QCOMPARE(archive->read(QStringLiteral("part"), limit), std::optional(data.left(limit)));
    }

    // The reader can't expect the end record in the last 22 bytes; here it has to search back over
    // 35000 bytes of comment.
    void findsTheEndBehindAComment()
    {
        QByteArray bytes = sample();
        const QByteArray comment(70000 / 2, 'c');
        // The comment length is at offset 20. It has to be written before the comment is appended,
        // as endRecord() counts from the end of the array.
        put16(bytes, endRecord(bytes) + 20, static_cast<quint16>(comment.size()));
        bytes += comment;
        const std::optional<ZipArchive> archive = ZipArchive::fromBytes(bytes);
        QVERIFY(archive);
        QCOMPARE(archive->read(QStringLiteral("xl/workbook.xml"), Whole), std::optional(mixed(300000)));
    }

    // Archives of a kind this reader does not know go to a fuller one as a whole.
    void refusesArchivesItDoesNotKnow_data()
    {
        QTest::addColumn<Patch>("patch");
        QTest::newRow("no bytes") << Patch([](QByteArray& b) { b.clear(); });
        QTest::newRow("no archive") << Patch([](QByteArray& b) { b = QByteArray(4096, 'x'); });
        QTest::newRow("end record cut off") << Patch([](QByteArray& b) { b.chop(5); });
        QTest::newRow("second disk") << Patch([](QByteArray& b) { put16(b, endRecord(b) + 4, 1); });
        // The sample has two entries, so a count of 1 for this disk disagrees with the total at
        // offset 10.
        QTest::newRow("entries on other disks")
            << Patch([](QByteArray& b) { put16(b, endRecord(b) + 8, 1); });
        // 0xFFFF says that the real count is in a zip64 record. Both counts are changed, so a mere
        // mismatch can't be the reason for refusal.
        QTest::newRow("zip64 entry count") << Patch([](QByteArray& b) {
            put16(b, endRecord(b) + 8, 0xFFFF);
            put16(b, endRecord(b) + 10, 0xFFFF);
        });
        QTest::newRow("zip64 directory offset")
            << Patch([](QByteArray& b) { put32(b, endRecord(b) + 16, 0xFFFFFFFFu); });
        QTest::newRow("zip64 member size")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 24, 0xFFFFFFFFu); });
        // One byte more makes the directory reach into the end record that follows it.
        QTest::newRow("directory beyond the end record")
            << Patch([](QByteArray& b) { put32(b, endRecord(b) + 12, dword(b, endRecord(b) + 12) + 1); });
        // The two counts agree, so the missing third entry shows only on walking the directory.
        QTest::newRow("more entries than the directory holds") << Patch([](QByteArray& b) {
            put16(b, endRecord(b) + 8, 3);
            put16(b, endRecord(b) + 10, 3);
        });
        QTest::newRow("directory entry without its signature")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b), 0x12345678u); });
        // Bit 0 marks encryption; bit 11, the flag for UTF-8 names, is set along with it.
        QTest::newRow("encrypted member")
            << Patch([](QByteArray& b) { put16(b, secondEntry(b) + 8, 1 | 1 << 11); });
        // Neither 0 (stored) nor 8 (deflated).
        QTest::newRow("other compression") << Patch([](QByteArray& b) { put16(b, secondEntry(b) + 10, 12); });
        QTest::newRow("name running past the directory")
            << Patch([](QByteArray& b) { put16(b, secondEntry(b) + 28, 0x7FFF); });
    }

    // The unpatched sample has to open first, which proves that the refusal comes from the patch.
    void refusesArchivesItDoesNotKnow()
    {
        QFETCH(Patch, patch);
        QByteArray bytes = sample();
        QVERIFY(ZipArchive::fromBytes(bytes));
        patch(bytes);
        QCOMPARE(ZipArchive::fromBytes(bytes).has_value(), false);
    }

    // These patches leave the directory well formed, so the damage can only show when the member
    // itself is read.
    void damagedMemberReadsAsNothing_data()
    {
        QTest::addColumn<Patch>("patch");
        QTest::newRow("deflated data changed")
            << Patch([](QByteArray& b) { b[secondData(b) + 1000] ^= 0x20; });
        // Offset 20 is the compressed size; half of it ends the stream too early.
        QTest::newRow("deflated data cut short")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 20, dword(b, secondEntry(b) + 20) / 2); });
        // Offset 24 is the size after inflating, which the data then misses by one byte.
        QTest::newRow("larger than it inflates to")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 24, dword(b, secondEntry(b) + 24) + 1); });
        QTest::newRow("checksum differs") << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 16, 0); });
        QTest::newRow("local header missing")
            << Patch([](QByteArray& b) { put32(b, dword(b, secondEntry(b) + 42), 0); });
        QTest::newRow("local header past the end")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 42, static_cast<quint32>(b.size())); });
        // The size alone equals the whole archive, so counted from the member's start it ends
        // beyond the array.
        QTest::newRow("data running past the end")
            << Patch([](QByteArray& b) { put32(b, secondEntry(b) + 20, static_cast<quint32>(b.size())); });
    }

    void damagedMemberReadsAsNothing()
    {
        QFETCH(Patch, patch);
        QByteArray bytes = sample();
        patch(bytes);
        const std::optional<ZipArchive> archive = ZipArchive::fromBytes(bytes);
        QVERIFY(archive);
        QCOMPARE(archive->read(QStringLiteral("xl/workbook.xml"), Whole), std::nullopt);
        // The other member is untouched.
        QCOMPARE(archive->read(QStringLiteral("mimetype"), Whole),
            std::optional(QByteArrayLiteral("application/test")));
    }

    // Stored data needs no inflating, so only the checksum at offset 16 can reveal a change.
    void storedMemberWithAWrongChecksumReadsAsNothing()
    {
        QByteArray bytes = sample();
        put32(bytes, firstEntry(bytes) + 16, 0);
        const std::optional<ZipArchive> archive = ZipArchive::fromBytes(bytes);
        QVERIFY(archive);
        QCOMPARE(archive->read(QStringLiteral("mimetype"), Whole), std::nullopt);
        // Cut short, it is not checked: the checksum covers the whole member.
        QCOMPARE(archive->read(QStringLiteral("mimetype"), 4), std::optional(QByteArrayLiteral("appl")));
    }

    void opensFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sample());
        // Closing flushes the buffered bytes; opened earlier, the archive could be incomplete on
        // disk.
        file.close();
        const std::optional<ZipArchive> archive = ZipArchive::open(path);
        QVERIFY(archive);
        QCOMPARE(archive->read(QStringLiteral("xl/workbook.xml"), Whole), std::optional(mixed(300000)));
        QCOMPARE(ZipArchive::open(dir.filePath(QStringLiteral("missing.xlsx"))).has_value(), false);
        // A folder exists but can't be read as a file, and has to give nothing just like a missing
        // path.
        QCOMPARE(ZipArchive::open(dir.path()).has_value(), false);
    }
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "TestZipArchive.moc"
