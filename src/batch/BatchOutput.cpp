/*
 * Derives output file names and replaces a file in one step, so a failed write leaves the earlier
 * file as it was. The path helpers only build strings from the output path, apart from the
 * temporary name, which is checked against the disk. The replacing write fills a temporary file
 * beside the target through the caller's callback, checks it, copies the old permissions and
 * renames it last.
 */
#include "batch/BatchOutput.h"

#include "shell/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/stat.h>

namespace BatchOutput {

QString documentPath(const QString& output, int number)
{
    if (number <= 1)
        return output;
    const QFileInfo file(output);
    const QString suffix = file.suffix();
    // Only the last extension is cut, with its dot: for number 2, "out/all.xlsx" gives "out/all"
    // and then "out/all-2.xlsx", while "a.tar.gz" gives "a.tar-2.gz".
    const QString stem = output.left(output.size() - suffix.size() - (suffix.isEmpty() ? 0 : 1));
    return stem + QLatin1Char('-') + QString::number(number)
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString sheetPath(const QString& output, const QString& sheet)
{
    const QString suffix = QFileInfo(output).suffix();
    const QString stem = output.left(output.size() - suffix.size() - (suffix.isEmpty() ? 0 : 1));
    return stem + QLatin1Char('-') + sheet + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString temporaryPathFor(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    for (;;) {
        const QString candidate = QStringLiteral("%1/.%2.%3.part.%4")
                                      .arg(folder, file.completeBaseName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                      .arg(file.suffix());
        // exists() follows links and is false for a dangling one, so links are tested separately.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

void writeReplacing(const QString& path, const std::function<void(const QString& temporaryPath)>& write)
{
    // Through a link, the file it points to is replaced and the link stays.
    QString target = path;
    const QFileInfo given(path);
    // A dangling link fails exists(), so the rename replaces the link itself.
    if (given.isSymLink() && given.exists())
        target = given.canonicalFilePath();
    const QString temporary = temporaryPathFor(target);
    const QString shown = QDir::toNativeSeparators(path);
    // Whatever ends the write early, the temporary file goes.
    struct Cleanup
    {
        const QString& path;
        bool renamed = false;
        ~Cleanup()
        {
            if (!renamed)
                QFile::remove(path);
        }
    } cleanup { temporary };

    write(temporary);
    const QFileInfo written(temporary);
    // A callback that returns normally but leaves no file, or an empty one, counts as failed,
    // before the target is touched.
    if (!written.isFile() || written.size() == 0)
        throw Failure(QStringLiteral("Nothing was written for %1.").arg(shown));
    // The new file takes the permissions of the file it replaces.
    struct stat old = {};
    if (::stat(QFile::encodeName(target).constData(), &old) == 0)
        ::chmod(QFile::encodeName(temporary).constData(), old.st_mode & 07777);
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        // Copied at once, since the calls that build the message may change errno.
        const int error = errno;
        throw Failure(
            QStringLiteral("Cannot replace %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(error))),
            error == EACCES || error == EPERM ? ErrorNumber::PermissionDenied : 0);
    }
    cleanup.renamed = true;
}

} // namespace BatchOutput
