/*
 * Builds a zip archive in memory in one pass over the members. Each member's header and bytes go
 * into the archive while its directory entry collects in a second buffer, which follows the last
 * member and is closed by the end record. Data is stored as it is, so both size fields hold the
 * same number. No zip64 records are written: name lengths and the member count must fit 16 bits,
 * sizes and offsets 32.
 */
#include "corpus/ZipWriter.h"

#include <array>
#include <QtEndian>

namespace {

// Zip fields are little-endian on every host, so values are converted, not copied from memory.
void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Years since 1980 start at bit 9, the month at bit 5, the day at bit 0, which gives 33 here.
// Month and day count from 1, so a plain 0 would be no date.
constexpr quint16 DosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01, the earliest a zip can say
constexpr quint16 Utf8Names = 1 << 11;

} // namespace

quint32 ZipWriter::crc32(const QByteArray& data)
{
    // Built once, at the first call. Entry 128 shifts down to 1 in seven steps, and the eighth
    // turns it into 0xEDB88320.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // Starting from all ones makes leading zero bytes count. Empty data gives 0, as the last line
    // inverts the start value.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray ZipWriter::stored(const QList<Member>& members)
{
    QByteArray archive;
    QByteArray directory;
    for (const Member& member : members) {
        const QByteArray name = member.name.toUtf8();
        const quint32 crc = crc32(member.data);
        const auto size = static_cast<quint32>(member.data.size());
        // Taken before the header is written, because the directory must point at the header and
        // not at the data. After a first member "a" of 3 bytes the next offset is 30 + 1 + 3 = 34.
        const auto offset = static_cast<quint32>(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, 10); // version needed: 1.0, stored
        put16(archive, Utf8Names);
        put16(archive, 0); // stored
        put16(archive, 0); // time
        put16(archive, DosDate);
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<quint16>(name.size()));
        put16(archive, 0);
        archive.append(name);
        archive.append(member.data);

        put32(directory, 0x02014b50);
        put16(directory, 0x031e); // made by: Unix, 3.0
        put16(directory, 10);
        put16(directory, Utf8Names);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, DosDate);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<quint16>(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The Unix mode sits in the upper half; readers take it as such because the entry says it
        // was made on Unix.
        put32(directory, 0100644u << 16); // external attributes: a regular file, rw-r--r--
        put32(directory, offset);
        directory.append(name);
    }
    const auto directoryOffset = static_cast<quint32>(archive.size());
    archive.append(directory);
    // The end record: two disk numbers, the member count for this disk and in total, the
    // directory's size and place, no comment. An empty list yields just these 22 bytes.
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<quint16>(members.size()));
    put16(archive, static_cast<quint16>(members.size()));
    put32(archive, static_cast<quint32>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}
