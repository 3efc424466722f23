#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

/**
 * @brief Reads the members of a zip archive, such as an .xlsx or .ods package, in this process.
 *
 * Knows what office packages are: one archive on one disk, its members stored or deflated, without zip64
 * and without encryption. Any other archive is refused as a whole, so that its caller can hand it to a
 * fuller reader; a member whose data is damaged reads as nothing.
 */
class ZipArchive
{
public:
    /// The archive in the file at @p path; nothing when the file cannot be read or holds no archive this
    /// reader knows.
    static std::optional<ZipArchive> open(const QString& path);
    /// The same for an archive in memory.
    static std::optional<ZipArchive> fromBytes(const QByteArray& bytes);

    /// The members' names, in the order of the archive's directory.
    QStringList names() const { return m_names; }
    bool contains(const QString& name) const { return m_members.contains(name); }

    /**
     * The first @p limit bytes of the member named @p name, or all of it when it is shorter. Nothing when
     * the archive has no such member or its data is damaged (its size or checksum do not match what the
     * directory says).
     */
    std::optional<QByteArray> read(const QString& name, qsizetype limit) const;

private:
    struct Member
    {
        quint16 method = 0;
        quint32 crc = 0;
        quint32 packedSize = 0;
        quint32 size = 0;
        quint32 headerOffset = 0;
    };

    static std::optional<ZipArchive> fromDevice(std::shared_ptr<QIODevice> device);
    std::optional<QByteArray> inflated(const Member& member, qint64 dataOffset, qsizetype limit) const;

    std::shared_ptr<QIODevice> m_device;
    QHash<QString, Member> m_members;
    QStringList m_names;
};
