#pragma once

#include <cstdio>
#include <ftw.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

/**
 * A folder tree in a temporary folder, built by a test and removed afterwards.
 *
 * Relative paths use "/"; folders on the way are created as needed. Raw names (not valid UTF-8) go
 * through the byte-level overloads. Permissions changed with setMode() are restored before removal.
 */
class TempTree
{
public:
    TempTree() = default;
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree()
    {
        for (const QByteArray& path : std::as_const(m_restore))
            ::chmod(path.constData(), 0700);
        // Names that are not valid UTF-8 are out of QDir's reach: remove everything by its bytes.
        if (m_dir.isValid())
            ::nftw(QFile::encodeName(root()).constData(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    bool isValid() const { return m_dir.isValid(); }
    /// The tree's root, without a trailing separator.
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const
    {
        return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
    }
    QByteArray rawPath(const QByteArray& relative) const
    {
        return QFile::encodeName(root()) + '/' + relative;
    }

    bool folder(const QString& relative) { return QDir().mkpath(path(relative)); }
    bool folder(const QByteArray& relative) { return mkpathRaw(rawPath(relative)); }

    bool file(const QString& relative, const QByteArray& content = {})
    {
        const QString full = path(relative);
        QDir().mkpath(full.left(full.lastIndexOf(QLatin1Char('/'))));
        QFile f(full);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    bool file(const QByteArray& relative)
    {
        const QByteArray full = rawPath(relative);
        mkpathRaw(full.left(full.lastIndexOf('/')));
        // Names that are not valid UTF-8 cannot go through QFile.
        FILE* raw = std::fopen(full.constData(), "w");
        if (!raw)
            return false;
        std::fclose(raw);
        return true;
    }

    bool link(const QString& relative, const QString& target)
    {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData())
            == 0;
    }
    bool fifo(const QString& relative)
    {
        return ::mkfifo(QFile::encodeName(path(relative)).constData(), 0600) == 0;
    }

    bool setMode(const QString& relative, mode_t mode)
    {
        const QByteArray full = QFile::encodeName(path(relative));
        m_restore.prepend(full);
        return ::chmod(full.constData(), mode) == 0;
    }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW* position)
    {
        if (position->level > 0)
            ::remove(path);
        return 0;
    }

    static bool mkpathRaw(const QByteArray& full)
    {
        for (qsizetype end = 1; end <= full.size(); ++end) {
            if (end < full.size() && full.at(end) != '/')
                continue;
            const QByteArray prefix = full.left(end);
            struct stat info;
            if (::stat(prefix.constData(), &info) != 0 && ::mkdir(prefix.constData(), 0755) != 0)
                return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QList<QByteArray> m_restore;
};
