/*
 * Feeds hand-built BIFF records to ExcelBinary and checks the chart sheet names and the password
 * verdict it returns. Small helpers put each record together from little-endian words, and the
 * data rows join records into whole streams, some of them cut or contradictory on purpose.
 * chartSheets is given the bare record stream, whereas isEncrypted is given the bytes of a file,
 * so those rows start with a compound file header. The last test writes such bytes to disk to
 * cover the variant that takes a path.
 */
#include "import/ExcelBinary.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The chart sheets and the password of an Excel binary file are read here, not by the office: what the
// records say must come out, and records that break off must give nothing rather than a guess.
class TestExcelBinary : public QObject
{
    Q_OBJECT

private:
    static QByteArray word(unsigned value)
    {
        QByteArray bytes(2, '\0');
        qToLittleEndian(static_cast<quint16>(value), bytes.data());
        return bytes;
    }
    // A record is its type, the length of its body and the body, the first two as 16-bit words.
    // The length leaves out the 4 bytes of the header, so a body must stay below 65536 bytes for
    // the word to hold it.
    static QByteArray record(unsigned type, const QByteArray& body)
    {
        return word(type) + word(static_cast<unsigned>(body.size())) + body;
    }
    /// BOF of BIFF8 (version 0x0600) workbook globals (type 0x0005), or of another version.
    static QByteArray bof(unsigned version = 0x0600)
    {
        return record(0x0809, word(version) + word(0x0005) + QByteArray(12, '\0'));
    }
    static QByteArray endOfGlobals() { return record(0x000A, {}); }
    static QByteArray filePass() { return record(0x002F, QByteArray::fromHex("0100010001000000")); }
    static QByteArray codePage() { return record(0x0042, word(1200)); }
    /// A BOUNDSHEET record: sheet type 0 for a worksheet, 2 for a chart sheet.
    static QByteArray sheet(const QString& name, int type, bool wide = false, int visibility = 0)
    {
        QByteArray body(4, '\0');
        body += char(visibility);
        body += char(type);
        // The length is a single byte and counts UTF-16 units, not bytes, so a wide name takes
        // twice that many bytes after the flag.
        body += char(name.size());
        body += char(wide ? 1 : 0);
        for (const QChar c : name)
            body += wide ? word(c.unicode()) : QByteArray(1, char(c.unicode()));
        return record(0x0085, body);
    }
    static QByteArray sheet(const char* name, int type, bool wide = false, int visibility = 0)
    {
        return sheet(QString::fromUtf8(name), type, wide, visibility);
    }
    static QStringList texts(std::initializer_list<const char*> list)
    {
        QStringList result;
        for (const char* text : list)
            result << QString::fromUtf8(text);
        return result;
    }
    // The 8-byte signature and 504 zero bytes make up the 512 bytes of a compound file header, so
    // whatever a row appends begins at offset 512.
    static QByteArray compound() { return QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'); }
    static QByteArray utf16(const QString& text)
    {
        QByteArray bytes;
        for (const QChar c : text)
            bytes += word(c.unicode());
        return bytes;
    }

private slots:
    void chartSheets_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("charts");
        const QString wideName = QStringLiteral("Диаграмма ✓");
        // The chart after the end record must not be listed, since reading stops with the globals.
        // The names are stored one byte per character, so the ü and ß of Grüße also check that the
        // bytes are read as Latin-1 and not as UTF-8.
        QTest::newRow("charts between worksheets, in their order") << bof() + codePage()
                + sheet("Chart One", 2) + sheet("Data", 0) + sheet("Grüße", 2) + sheet("Last", 0)
                + endOfGlobals() + sheet("After the globals", 2) << texts({ "Chart One", "Grüße" });
        QTest::newRow("a name in UTF-16") << bof() + sheet(wideName, 2, true) + sheet("Data", 0)
                + endOfGlobals() << QStringList { wideName };
        QTest::newRow("a hidden chart sheet counts")
            << bof() + sheet("Hidden chart", 2, false, 1) + endOfGlobals() << texts({ "Hidden chart" });
        // Type 1 is neither a worksheet nor a chart, and must not be counted as a chart.
        QTest::newRow("worksheets only")
            << bof() + sheet("Data", 0) + sheet("Macro", 1) + endOfGlobals() << QStringList();
        // After a FILEPASS record the contents are encrypted, so nothing is listed even though the
        // chart record here happens to be readable.
        QTest::newRow("encrypted") << bof() + filePass() + sheet("Chart", 2) + endOfGlobals()
                                   << QStringList();
        // The chart record itself is complete, but without the end record the result stays empty
        // instead of holding a partial list.
        QTest::newRow("no end of the globals") << bof() + sheet("Chart", 2) << QStringList();
        // The sheet record is 17 bytes long and the end record 4, so chopping 12 removes the end
        // record and leaves 9 bytes of the sheet record, whose header still promises 13 bytes of
        // body.
        QTest::newRow("a record cut short")
            << (bof() + sheet("Chart", 2) + endOfGlobals()).chopped(12) << QStringList();
        QByteArray overlong = sheet("Chart", 2);
        // Skips the 4 header bytes and 6 bytes of body to reach the name's length, which now
        // claims 40 characters where 5 follow.
        overlong[4 + 6] = char(40);
        QTest::newRow("a name longer than its record") << bof() + overlong + endOfGlobals() << QStringList();
        QTest::newRow("BIFF5") << bof(0x0500) + sheet("Chart", 2) + endOfGlobals() << QStringList();
        QTest::newRow("no BOF") << sheet("Chart", 2) + endOfGlobals() << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("a BOF cut short") << bof().left(7) << QStringList();
    }

    void chartSheets()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, charts);
        QCOMPARE(ExcelBinary::chartSheets(stream), charts);
    }

    void isEncrypted_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("OOXML in a compound file") << compound() + utf16(QStringLiteral("EncryptionInfo"))
                + utf16(QStringLiteral("EncryptedPackage"))
                                                  << true;
        // Directory names in a compound file are UTF-16, so the same letters in ASCII are just
        // data and prove nothing.
        QTest::newRow("the stream's name in ASCII is no stream")
            << compound() + QByteArrayLiteral("EncryptedPackage") << false;
        QTest::newRow("xls, FILEPASS right after BOF") << compound() + bof() + filePass() << true;
        QTest::newRow("xls, FILEPASS after other records")
            << compound() + bof() + codePage() + codePage() + filePass() << true;
        // FILEPASS counts only ahead of the sheet records; one that follows a BOUNDSHEET must not
        // change the answer.
        QTest::newRow("xls, FILEPASS only after a sheet is named")
            << compound() + bof() + sheet("Data", 0) + filePass() << false;
        QTest::newRow("xls, FILEPASS after the globals' end")
            << compound() + bof() + endOfGlobals() + filePass() << false;
        QTest::newRow("xls without a password")
            << compound() + bof() + sheet("Data", 0) + endOfGlobals() << false;
        // Three bytes leave the record's type and half of its length, so the header itself is
        // incomplete.
        QTest::newRow("xls cut inside its records") << compound() + bof() + codePage().left(3) << false;
        // Both marks of a password are present, yet without the compound signature at the front
        // neither may count.
        QTest::newRow("no compound file")
            << bof() + filePass() + utf16(QStringLiteral("EncryptedPackage")) << false;
        QTest::newRow("a zip package")
            << QByteArrayLiteral("PK\x03\x04") + utf16(QStringLiteral("EncryptedPackage")) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void isEncrypted()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, encrypted);
        QCOMPARE(ExcelBinary::isEncrypted(head), encrypted);
    }

    void isEncryptedFileReadsTheFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString encrypted = folder.filePath(QStringLiteral("locked.xls"));
        const QString plain = folder.filePath(QStringLiteral("open.xls"));
        for (const auto& [path, bytes] : { std::pair { encrypted, compound() + bof() + filePass() },
                 std::pair { plain, compound() + bof() + endOfGlobals() } }) {
            // The file is closed when it goes out of scope at the end of each turn, so the bytes
            // are on disk before isEncryptedFile opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QVERIFY(ExcelBinary::isEncryptedFile(encrypted));
        QVERIFY(!ExcelBinary::isEncryptedFile(plain));
        // A file that cannot be opened is reported as not encrypted, not as an error.
        QVERIFY(!ExcelBinary::isEncryptedFile(folder.filePath(QStringLiteral("missing.xls"))));
    }
};

QTEST_GUILESS_MAIN(TestExcelBinary)
#include "TestExcelBinary.moc"
