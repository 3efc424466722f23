/*
 * Reads zip members by way of the directory at the archive's end, without unpacking the rest.
 * Opening finds the end record, loads the directory into memory and checks each entry; after that
 * only the device, the member table and the name list are kept. Reading a member goes to its local
 * header, works out where the data starts, and then either copies stored bytes or inflates them up
 * to the limit. Copies of an archive share one device and its read position, so reads must not run
 * at the same time.
 */
#include "import/ZipArchive.h"

#include <algorithm>
#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <zlib.h>

namespace {

constexpr qsizetype EndRecordSize = 22;
constexpr qsizetype DirectoryEntrySize = 46;
constexpr qsizetype LocalHeaderSize = 30;
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
constexpr quint16 Encrypted = 1 << 0;
constexpr quint16 StrongEncryption = 1 << 6;
constexpr quint16 Utf8Names = 1 << 11;
/// What zip64 puts in the classic fields it replaces.
constexpr quint32 Zip64Marker = 0xFFFFFFFFu;
/// A directory larger than this is no office package's.
constexpr qsizetype DirectoryLimit = 64 << 20;
constexpr qsizetype Chunk = 1 << 16;

// Does not check the bounds: the caller makes sure that the bytes from the offset on are there.
// The bytes need no alignment.
quint16 word(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 dword(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// All or nothing: a read that comes up short counts as a failure, so callers can index the result
// up to the length they asked for.
std::optional<QByteArray> readAt(QIODevice& device, qint64 offset, qsizetype length)
{
    if (offset < 0 || length < 0 || !device.seek(offset))
        return std::nullopt;
    QByteArray bytes = device.read(length);
    if (bytes.size() != length)
        return std::nullopt;
    return bytes;
}

quint32 checksum(const QByteArray& bytes)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
}

} // namespace

std::optional<ZipArchive> ZipArchive::open(const QString& path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromDevice(std::move(file));
}

std::optional<ZipArchive> ZipArchive::fromBytes(const QByteArray& bytes)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(bytes);
    if (!buffer->open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromDevice(std::move(buffer));
}

std::optional<ZipArchive> ZipArchive::fromDevice(std::shared_ptr<QIODevice> device)
{
    const qint64 size = device->size();
    if (size < EndRecordSize)
        return std::nullopt;
    // The end record closes the archive, followed only by a comment of at most 64 KiB.
    const qsizetype tailSize = static_cast<qsizetype>(std::min<qint64>(size, EndRecordSize + 0xFFFF));
    const qint64 tailOffset = size - tailSize;
    const std::optional<QByteArray> tail = readAt(*device, tailOffset, tailSize);
    if (!tail)
        return std::nullopt;
    // Searches backwards from the last place where a record fits. The signature alone could also
    // occur inside the comment, so the comment length at offset 20 must fit into the tail too. In
    // a 32-byte archive with a 10-byte comment the search starts at 10 and ends at 0, where 0 + 22
    // + 10 = 32.
    qsizetype end = tailSize - EndRecordSize;
    while (end >= 0
        && !(dword(*tail, end) == 0x06054b50u && end + EndRecordSize + word(*tail, end + 20) <= tailSize))
        --end;
    if (end < 0)
        return std::nullopt;
    // A zip64 archive says so in a locator right in front of the end record.
    if (end >= 20 && dword(*tail, end - 20) == 0x07064b50u)
        return std::nullopt;
    const quint16 disk = word(*tail, end + 4);
    const quint16 directoryDisk = word(*tail, end + 6);
    const quint16 entriesHere = word(*tail, end + 8);
    const quint16 entries = word(*tail, end + 10);
    const quint32 directorySize = dword(*tail, end + 12);
    const quint32 directoryOffset = dword(*tail, end + 16);
    // The sum is taken in 64 bits, as two 32-bit fields could overflow. The directory has to end
    // before the end record, whose place in the file is tailOffset + end because end counts within
    // the tail.
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries || entries == 0xFFFF
        || directorySize == Zip64Marker || directoryOffset == Zip64Marker || directorySize > DirectoryLimit
        || qint64(directoryOffset) + directorySize > tailOffset + end)
        return std::nullopt;
    const std::optional<QByteArray> directory = readAt(*device, directoryOffset, directorySize);
    if (!directory)
        return std::nullopt;

    ZipArchive archive;
    archive.m_device = std::move(device);
    qsizetype at = 0;
    for (int i = 0; i < entries; ++i) {
        // The fixed part of an entry is checked before its fields are read; the parts of variable
        // length (name, extra field, comment) are covered by the test of next below.
        if (at + DirectoryEntrySize > directory->size() || dword(*directory, at) != 0x02014b50u)
            return std::nullopt;
        const quint16 flags = word(*directory, at + 8);
        Member member;
        member.method = word(*directory, at + 10);
        member.crc = dword(*directory, at + 16);
        member.packedSize = dword(*directory, at + 20);
        member.size = dword(*directory, at + 24);
        member.headerOffset = dword(*directory, at + 42);
        const qsizetype nameLength = word(*directory, at + 28);
        const qsizetype next
            = at + DirectoryEntrySize + nameLength + word(*directory, at + 30) + word(*directory, at + 32);
        // One entry that cannot be read refuses the archive, so a caller never gets a list with
        // members left out.
        if ((flags & (Encrypted | StrongEncryption)) || (member.method != Stored && member.method != Deflated)
            || member.packedSize == Zip64Marker || member.size == Zip64Marker
            || member.headerOffset == Zip64Marker || next > directory->size())
            return std::nullopt;
        const QByteArray rawName = directory->mid(at + DirectoryEntrySize, nameLength);
        const QString name = (flags & Utf8Names) ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
        // A name given twice: the first member stands, as the directory lists it first.
        if (!archive.m_members.contains(name)) {
            archive.m_members.insert(name, member);
            archive.m_names << name;
        }
        at = next;
    }
    return archive;
}

std::optional<QByteArray> ZipArchive::read(const QString& name, qsizetype limit) const
{
    const auto found = m_members.constFind(name);
    if (found == m_members.cend())
        return std::nullopt;
    const Member& member = *found;
    const std::optional<QByteArray> header = readAt(*m_device, member.headerOffset, LocalHeaderSize);
    if (!header || dword(*header, 0) != 0x04034b50u)
        return std::nullopt;
    // The name and extra field lengths come from the local header, since its extra field may
    // differ in length from the directory's. With a name of 10 bytes and an extra field of 20, the
    // data starts 30 + 10 + 20 = 60 bytes after the header's offset.
    const qint64 dataOffset
        = qint64(member.headerOffset) + LocalHeaderSize + word(*header, 26) + word(*header, 28);
    if (dataOffset + member.packedSize > m_device->size())
        return std::nullopt;
    // A negative limit counts as 0 and gives empty bytes for a member whose header is in order.
    limit = std::max<qsizetype>(limit, 0);
    if (member.method == Deflated)
        return inflated(member, dataOffset, limit);
    if (member.packedSize != member.size)
        return std::nullopt;
    // The checksum covers the whole member, so a read cut by the limit is returned without that
    // test.
    const bool whole = qint64(member.size) <= limit;
    const qsizetype length = whole ? qsizetype(member.size) : limit;
    std::optional<QByteArray> bytes = readAt(*m_device, dataOffset, length);
    if (bytes && whole && checksum(*bytes) != member.crc)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ZipArchive::inflated(const Member& member, qint64 dataOffset, qsizetype limit) const
{
    if (!m_device->seek(dataOffset))
        return std::nullopt;
    z_stream stream {};
    // Negative window bits select raw deflate data: zip members carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out;
    QByteArray input;
    QByteArray window(Chunk, Qt::Uninitialized);
    qint64 left = member.packedSize;
    int result = Z_OK;
    while (result != Z_STREAM_END && out.size() < limit) {
        if (stream.avail_in == 0) {
            if (left == 0)
                break;
            // Refilled only once zlib has used up the last chunk, because next_in points into this
            // array. The count of bytes left keeps the reading from running into the next member.
            input = m_device->read(std::min<qint64>(left, Chunk));
            if (input.isEmpty())
                break;
            left -= input.size();
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(input.size());
        }
        stream.next_out = reinterpret_cast<Bytef*>(window.data());
        stream.avail_out = static_cast<uInt>(window.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible in this step, so it does not end the
        // loop by itself.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            break;
        const qsizetype produced = window.size() - qsizetype(stream.avail_out);
        // No input used and nothing produced: the data breaks off.
        if (result == Z_BUF_ERROR && produced == 0 && stream.avail_in != 0)
            break;
        // The last window is trimmed to the limit: with a limit of 100000, a full first window
        // adds 65536 bytes and the second at most 34464.
        out.append(window.constData(), std::min(produced, limit - out.size()));
    }
    const uLong total = stream.total_out;
    inflateEnd(&stream);
    // Equal sizes mean that nothing was trimmed, so the output is the complete member and can be
    // held against the directory's size and checksum.
    if (result == Z_STREAM_END && out.size() == qsizetype(total))
        return total == member.size && checksum(out) == member.crc ? std::optional(out) : std::nullopt;
    // Cut at the limit: the rest, and with it the checksum, goes unread.
    if (out.size() >= limit && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR))
        return out;
    return std::nullopt;
}
