/*
 * Builds a zip archive in memory in one pass over the members. Each member's local header and data
 * go straight to the archive, while its central directory entry collects in a second buffer that
 * is appended after the last member and closed by the end record. Sizes and offsets are written as
 * 32 bits, name lengths and the member count as 16, with no Zip64 records, so input must stay
 * within those ranges.
 */
#include "mock/ZipWriter.h"

#include <QtEndian>
#include <stdexcept>
#include <zlib.h>

namespace {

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

// The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0, which gives 33.
// Month and day count from 1, so a plain 0 would be no date.
constexpr quint16 DosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01, the earliest a zip can say
// Flag bit 11 tells readers that names are UTF-8, which matches the toUtf8() in archive().
constexpr quint16 Utf8Names = 1 << 11;

quint32 checksum(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

/// Raw deflate, as zip members carry it.
QByteArray deflated(const QByteArray& data)
{
    z_stream stream {};
    // Negative window bits leave out the zlib header and trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Room for the worst case, so that a single deflate() call with Z_FINISH can complete the
    // stream.
    QByteArray out(
        static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    // Released before the result is checked, so the throw below leaks nothing.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace

QByteArray ZipWriter::archive(const QList<Member>& members)
{
    QByteArray archive;
    QByteArray directory;
    for (const Member& member : members) {
        const QByteArray name = member.name.toUtf8();
        // The checksum covers the unpacked data, also for a deflated member.
        const quint32 crc = checksum(member.data);
        const QByteArray packed = member.deflated ? deflated(member.data) : member.data;
        const quint16 method = member.deflated ? 8 : 0;
        const quint16 version = member.deflated ? 20 : 10; // 2.0 to deflate, 1.0 to store
        const auto size = static_cast<quint32>(member.data.size());
        const auto packedSize = static_cast<quint32>(packed.size());
        // Taken before the header is appended, as the directory must point at its first byte. A
        // stored member with a one-byte name and 3 bytes of data takes 30 + 1 + 3 = 34 bytes, so
        // the next one has offset 34.
        const auto offset = static_cast<quint32>(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, version);
        put16(archive, Utf8Names);
        put16(archive, method);
        put16(archive, 0); // time
        put16(archive, DosDate);
        put32(archive, crc);
        put32(archive, packedSize);
        put32(archive, size);
        put16(archive, static_cast<quint16>(name.size()));
        put16(archive, 0);
        archive.append(name);
        archive.append(packed);

        put32(directory, 0x02014b50);
        put16(directory, 0x031e); // made by: Unix, 3.0
        put16(directory, version);
        put16(directory, Utf8Names);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, DosDate);
        put32(directory, crc);
        put32(directory, packedSize);
        put32(directory, size);
        put16(directory, static_cast<quint16>(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The Unix mode sits in the upper 16 bits; readers take it as such because the "made by"
        // field says Unix.
        put32(directory, 0100644u << 16); // external attributes: a regular file, rw-r--r--
        put32(directory, offset);
        directory.append(name);
    }
    const auto directoryOffset = static_cast<quint32>(archive.size());
    archive.append(directory);
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk, then in total; equal because there is one disk.
    put16(archive, static_cast<quint16>(members.size()));
    put16(archive, static_cast<quint16>(members.size()));
    put32(archive, static_cast<quint32>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}
