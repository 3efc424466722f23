/*
 * Saves a run's files so that an old one is replaced only after its successor was written, and
 * recognises the run's own files among other paths. A save goes to a hidden temporary file beside
 * the target, which is then renamed over it; when that fails, the folder is probed and the finding
 * travels with the exception as a WriteProblem, to be turned into a sentence or a short name.
 * OwnFiles resolves the output and report paths once, then compares files with them. Its matching
 * repeats the naming patterns used for numbered, sheet and temporary files, so the two sides must
 * change together.
 */
#include "batch/BatchOutput.h"

#include "base/Failure.h"
#include "import/CalcApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace BatchOutput {

// Document 1 keeps the output's own name and later ones get their number before the last suffix:
// "out/all.xlsx" with 3 gives "out/all-3.xlsx".
QString documentPath(const QString& output, int number)
{
    if (number <= 1)
        return output;
    const QFileInfo file(output);
    const QString suffix = file.suffix();
    // The extra 1 is the dot, which suffix() leaves out; without a suffix there is nothing to cut.
    const QString stem = output.left(output.size() - suffix.size() - (suffix.isEmpty() ? 0 : 1));
    return stem + QLatin1Char('-') + QString::number(number)
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Built like documentPath(), with the sheet's name in place of the number: "all.csv" and "North"
// give "all-North.csv". The name goes in unchanged, so it must already be fit for a file name.
QString sheetPath(const QString& output, const QString& sheet)
{
    const QString suffix = QFileInfo(output).suffix();
    const QString stem = output.left(output.size() - suffix.size() - (suffix.isEmpty() ? 0 : 1));
    return stem + QLatin1Char('-') + sheet + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// The temporary file lies in the target's own folder because rename() cannot move a file to
// another file system. "/data/all.xlsx" gives a name such as "/data/.all.0000beef.part.xlsx";
// OwnFiles::match() relies on this form, down to the eight hexadecimal digits.
QString temporaryPathFor(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    for (;;) {
        const QString candidate = QStringLiteral("%1/.%2.%3.part.%4")
                                      .arg(folder, file.completeBaseName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                      .arg(file.suffix());
        // exists() follows links and is false for one that points nowhere, so such a link needs
        // the second test to count as taken.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// Unknown gives a null string, so a caller can tell that there is no explanation to add;
// problemName() answers "other" instead.
QString describe(WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::Unknown:
        break;
    case WriteProblem::NoSpace:
        return QStringLiteral("no space left on the device");
    case WriteProblem::PermissionDenied:
        return QStringLiteral("permission denied");
    case WriteProblem::ReadOnlyFileSystem:
        return QStringLiteral("the file system is read-only");
    case WriteProblem::QuotaExceeded:
        return QStringLiteral("the disk quota is exceeded");
    case WriteProblem::TooLarge:
        return QStringLiteral("the file is too large for the file system");
    case WriteProblem::FolderMissing:
        return QStringLiteral("the folder no longer exists");
    }
    return QString();
}

QString problemName(WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::Unknown:
        break;
    case WriteProblem::NoSpace:
        return QStringLiteral("no-space");
    case WriteProblem::PermissionDenied:
        return QStringLiteral("permission-denied");
    case WriteProblem::ReadOnlyFileSystem:
        return QStringLiteral("read-only");
    case WriteProblem::QuotaExceeded:
        return QStringLiteral("quota");
    case WriteProblem::TooLarge:
        return QStringLiteral("too-large");
    case WriteProblem::FolderMissing:
        return QStringLiteral("no-folder");
    }
    return QStringLiteral("other");
}

WriteProblem fromErrno(int error)
{
    switch (error) {
    case ENOSPC:
        return WriteProblem::NoSpace;
    case EACCES:
    case EPERM:
        return WriteProblem::PermissionDenied;
    case EROFS:
        return WriteProblem::ReadOnlyFileSystem;
    case EDQUOT:
        return WriteProblem::QuotaExceeded;
    case EFBIG:
        return WriteProblem::TooLarge;
    case ENOENT:
    case ENOTDIR:
        return WriteProblem::FolderMissing;
    default:
        return WriteProblem::Unknown;
    }
}

// Goes from the cheap questions to the costly one and stops at the first finding. Unknown means
// only that nothing was found, not that a file of this size would fit.
WriteProblem diagnose(const QString& folder, qint64 bytes)
{
    const QByteArray name = QFile::encodeName(folder);
    struct statvfs fileSystem = {};
    if (::statvfs(name.constData(), &fileSystem) != 0)
        return fromErrno(errno);
    if (fileSystem.f_flag & ST_RDONLY)
        return WriteProblem::ReadOnlyFileSystem;
    if (::access(name.constData(), W_OK | X_OK) != 0) {
        if (const WriteProblem problem = fromErrno(errno); problem != WriteProblem::Unknown)
            return problem;
    }
    // What the file system refuses a file of about that size says the rest (the space reserved for the
    // superuser and quotas included), which its free space alone would not.
    constexpr qint64 LeastProbe = qint64 { 1 } << 20;
    // The probe stays between 1 MiB and 64 MiB: a size of 0 still asks for 1 MiB, and 200 MiB asks
    // for only 64 MiB.
    constexpr qint64 MostProbe = qint64 { 64 } << 20;
    const QByteArray probe
        = QFile::encodeName(QStringLiteral("%1/.mergeloft-probe-%2")
                                .arg(folder)
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // With O_EXCL an existing file of that name is never opened, so the unlink below removes only
    // what this call created.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fromErrno(errno);
    // posix_fallocate() returns its error number and does not set errno, so the result is kept
    // here and the probe is removed whatever it says.
    const int error = ::posix_fallocate(fd, 0, std::clamp(bytes, LeastProbe, MostProbe));
    ::close(fd);
    ::unlink(probe.constData());
    return error == 0 ? WriteProblem::Unknown : fromErrno(error);
}

namespace {

/// The problem behind a failed write: what the folder shows, else what the writer's error number says.
WriteProblem problemOf(const Failure& failure, const QString& target)
{
    // The size of the file being replaced stands in for that of the new one; with no old file, 0
    // leads to the smallest probe.
    const QFileInfo file(target);
    const WriteProblem found = diagnose(file.absolutePath(), file.exists() ? file.size() : 0);
    if (found != WriteProblem::Unknown)
        return found;
    switch (failure.number()) {
    case ErrorNumber::DiskFull:
        return WriteProblem::NoSpace;
    case ErrorNumber::PermissionDenied:
        return WriteProblem::PermissionDenied;
    default:
        return WriteProblem::Unknown;
    }
}

} // namespace

// Calls write with a temporary path and puts the result in place of path. If anything throws
// before the rename, the old file is untouched. A link that points nowhere is not followed: the
// rename then replaces the link itself.
void writeReplacing(const QString& path, const std::function<void(const QString& temporaryPath)>& write)
{
    // Through a link, the file it points to is replaced and the link stays.
    QString target = path;
    const QFileInfo given(path);
    if (given.isSymLink() && given.exists())
        target = given.canonicalFilePath();
    const QString temporary = temporaryPathFor(target);
    const QString shown = QDir::toNativeSeparators(path);
    // Whatever ends the write early, the temporary file goes.
    struct Cleanup
    {
        // Refers to the local variable temporary, which is declared earlier and so outlives this
        // object.
        const QString& path;
        bool renamed = false;
        ~Cleanup()
        {
            if (!renamed)
                QFile::remove(path);
            // The lock file the office makes beside a file it writes, left when the write failed; its name
            // holds the temporary one's, so it is no one else's.
            const QFileInfo file(path);
            // Runs after a successful rename too, as path still holds the temporary name. For
            // ".all.0000beef.part.xlsx" the lock file is ".~lock..all.0000beef.part.xlsx#".
            QFile::remove(
                file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#'));
        }
    } cleanup { temporary };

    // Handlers are tried in order, so the two that pass an exception on unchanged stand before the
    // general one. As cleanup lives outside the try block, the temporary file is still there while
    // a handler runs.
    try {
        write(temporary);
    } catch (const OfficeLost&) {
        throw;
    } catch (const WriteFailure&) {
        throw;
    } catch (const Failure& failure) {
        // Found while what was written of the file still takes its space.
        throw WriteFailure(failure, problemOf(failure, target));
    }
    const QFileInfo written(temporary);
    // A writer that returns normally but leaves no file, or an empty one, counts as failed;
    // otherwise an empty file would replace a good one.
    if (!written.isFile() || written.size() == 0) {
        const Failure nothing = Failure(QStringLiteral("Nothing was written for %1.").arg(shown))
                                    .naming(path, QStringLiteral("Nothing was written for."));
        throw WriteFailure(nothing, problemOf(nothing, target));
    }
    // The new file takes the permissions of the file it replaces.
    struct stat old = {};
    // Done before the rename, so the new file does not appear under its final name with other
    // permissions. Without an old file the writer's permissions stay; the mask drops the file type
    // bits from st_mode.
    if (::stat(QFile::encodeName(target).constData(), &old) == 0)
        ::chmod(QFile::encodeName(temporary).constData(), old.st_mode & 07777);
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        // Copied at once, since the calls that build the message may change errno.
        const int error = errno;
        const QString why = QString::fromLocal8Bit(std::strerror(error));
        throw WriteFailure(Failure(QStringLiteral("Cannot replace %1: %2").arg(shown, why))
                               .naming(path, QStringLiteral("Cannot replace: %1").arg(why)),
            fromErrno(error));
    }
    cleanup.renamed = true;
}

// Gives no place for an empty path, one for a plain file and two for a link that leads elsewhere:
// the link's own and its target's. Folders are canonical because match() compares them with
// canonical ones; the file itself need not exist yet.
QList<OwnFiles::Written> OwnFiles::placesOf(const QString& path)
{
    QList<Written> places;
    if (path.isEmpty())
        return places;
    const QFileInfo given(QFileInfo(path).absoluteFilePath());
    const QString folder = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        places << Written { folder, given.fileName(), given.completeBaseName(), given.suffix() };
    // Through a link the file it points to is replaced, and its temporary file lies beside that one.
    const QFileInfo target(given.canonicalFilePath());
    // For a plain file the canonical path equals the place already listed, and this test keeps it
    // from being listed twice.
    if (!target.filePath().isEmpty()
        && (places.isEmpty() || target.filePath() != folder + QLatin1Char('/') + given.fileName()))
        places << Written { target.absolutePath(), target.fileName(), target.completeBaseName(),
            target.suffix() };
    return places;
}

OwnFiles::OwnFiles(const QString& output, bool sheetOutputs, const QString& report)
    : m_output(placesOf(output))
    , m_report(placesOf(report))
    , m_sheetOutputs(sheetOutputs)
{ }

// The path is resolved first, so a link to the output is recognised as the output, and a path that
// does not exist is None. Reports come before outputs, so a report whose name also fits the
// numbered pattern is still called the report.
OwnFile OwnFiles::match(const QString& path) const
{
    const QFileInfo file(QFileInfo(path).canonicalFilePath());
    if (file.filePath().isEmpty())
        return OwnFile::None;
    const QString folder = file.absolutePath();
    const QString name = file.fileName();
    // Stem and suffix are escaped so that a dot in them matches only a dot. For the stem "all",
    // the optional group lets ".all-3.0000beef.part.xlsx" match as well.
    const auto temporaryOf = [&](const Written& written) {
        // As temporaryPathFor() names them, for the file itself and for its numbered and sheet siblings.
        const QRegularExpression temporary(
            QStringLiteral("^\\.%1(-.+)?\\.[0-9a-f]{8}\\.part\\.%2$")
                .arg(QRegularExpression::escape(written.stem), QRegularExpression::escape(written.suffix)));
        return temporary.match(name).hasMatch();
    };
    for (const Written& report : m_report) {
        if (folder != report.folder)
            continue;
        if (name == report.fileName)
            return OwnFile::Report;
        if (temporaryOf(report))
            return OwnFile::PartialSave;
    }
    for (const Written& output : m_output) {
        // Tested before the folders are compared, because these files lie one level below the
        // output's folder and would be skipped there.
        if (QFileInfo(folder).fileName().startsWith(QLatin1String(".mergeloft-text-"))
            && QFileInfo(folder).absolutePath() == output.folder)
            return OwnFile::PartialSave;
        if (folder != output.folder)
            continue;
        if (name == output.fileName)
            return OwnFile::Output;
        if (temporaryOf(output))
            return OwnFile::PartialSave;
        const QString dotSuffix = QLatin1Char('.') + output.suffix;
        if (!name.startsWith(output.stem + QLatin1Char('-')) || !name.endsWith(dotSuffix))
            continue;
        // What stands between "all-" and ".xlsx": for "all-12.xlsx" that is mid(4, 11 - 3 - 1 -
        // 5), the two characters "12".
        const QString middle
            = name.mid(output.stem.size() + 1, name.size() - output.stem.size() - 1 - dotSuffix.size());
        bool numbered = false;
        const int number = middle.toInt(&numbered);
        // Only the spelling documentPath() produces counts: "02" and "+2" convert to 2 but differ
        // from "2", and 1 is never used as a suffix number.
        if (numbered && number >= 2 && middle == QString::number(number))
            return OwnFile::NumberedOutput;
        // Any other non-empty middle counts when sheets get files of their own, including "02". A
        // sheet named "2" was already taken as a numbered output above.
        if (m_sheetOutputs && !middle.isEmpty())
            return OwnFile::SheetOutput;
    }
    return OwnFile::None;
}

// None gives a null string here and in name(), as there is nothing to explain about a file that is
// not the run's own.
QString OwnFiles::reason(OwnFile file)
{
    switch (file) {
    case OwnFile::None:
        break;
    case OwnFile::Output:
        return QStringLiteral("not merged: it is the output of this run");
    case OwnFile::NumberedOutput:
        return QStringLiteral("not merged: this run saves its later documents under such names");
    case OwnFile::SheetOutput:
        return QStringLiteral("not merged: this run saves its stacked sheets under such names");
    case OwnFile::Report:
        return QStringLiteral("not merged: it is the report of this run");
    case OwnFile::PartialSave:
        return QStringLiteral("not merged: it was left by a save that did not end");
    }
    return QString();
}

QString OwnFiles::name(OwnFile file)
{
    switch (file) {
    case OwnFile::None:
        break;
    case OwnFile::Output:
        return QStringLiteral("output");
    case OwnFile::NumberedOutput:
        return QStringLiteral("numbered-output");
    case OwnFile::SheetOutput:
        return QStringLiteral("sheet-output");
    case OwnFile::Report:
        return QStringLiteral("report");
    case OwnFile::PartialSave:
        return QStringLiteral("partial-save");
    }
    return QString();
}

} // namespace BatchOutput
