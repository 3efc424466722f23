#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * @brief Writes zip archives: enough for hand-made office packages.
 *
 * Members keep the order given; an OpenDocument package needs its "mimetype" first and stored.
 */
namespace ZipWriter {

struct Member
{
    QString name;
    QByteArray data;
    /// Deflated, as office programs write most members; stored otherwise.
    bool deflated = false;
};

/// The archive's bytes.
QByteArray archive(const QList<Member>& members);

} // namespace ZipWriter
