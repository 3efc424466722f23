#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * @brief Writes zip archives with stored (uncompressed) members: enough for hand-made office packages.
 *
 * Members keep the order given; an OpenDocument package needs its "mimetype" first and uncompressed.
 */
namespace ZipWriter {

struct Member
{
    QString name;
    QByteArray data;
};

/// The archive's bytes.
QByteArray stored(const QList<Member>& members);

/// CRC-32 as zip uses it.
quint32 crc32(const QByteArray& data);

} // namespace ZipWriter
