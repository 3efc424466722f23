#pragma once

#include "base/Failure.h"

#include <functional>
#include <QString>
#include <QStringList>

// Where the merged documents are saved, and saving without ever leaving a half-written output.
namespace BatchOutput {

/// The path of the n-th document (from 1): the output itself, then "-2", "-3"... before the extension.
QString documentPath(const QString& output, int number);

/// The path of a file named after a sheet: "-" and the sheet's name before the output's extension.
QString sheetPath(const QString& output, const QString& sheet);

/// A free name in the output's folder for writing before the rename: hidden, with the same extension.
QString temporaryPathFor(const QString& path);

/// Why a file could not be written, as far as this program can tell.
enum class WriteProblem
{
    /// Nothing this program can see: the writer's own description says what happened.
    Unknown,
    NoSpace,
    PermissionDenied,
    ReadOnlyFileSystem,
    QuotaExceeded,
    /// Larger than the file system takes for one file.
    TooLarge,
    FolderMissing
};

/// The problem in plain words, as a line goes on after "cannot be saved: "; empty for Unknown.
QString describe(WriteProblem problem);
/// The problem's name in the JSON report ("no-space"); "other" for Unknown.
QString problemName(WriteProblem problem);
/// The problem an errno value names; Unknown for one that names none of them.
WriteProblem fromErrno(int error);

/// A file that could not be written, and why (Unknown when only the description tells).
class WriteFailure : public Failure
{
public:
    /// The writer's failure, with what it is about and the file it names.
    WriteFailure(const Failure& failure, WriteProblem problem)
        : Failure(failure)
        , m_problem(problem)
    { }
    WriteProblem problem() const noexcept { return m_problem; }

private:
    WriteProblem m_problem;
};

/**
 * @brief Why writing a file of about @p bytes into @p folder fails, as this process finds it: the folder
 * is gone, its file system is mounted read-only, the folder may not be written, or a probe file of that
 * size cannot be made there (no space, quota). Unknown when none of these.
 */
WriteProblem diagnose(const QString& folder, qint64 bytes);

/**
 * @brief Writes a file under a temporary name beside the path, then renames it over the path.
 *
 * An existing file at the path (or at the file a link there points to) stays untouched until the new
 * one has been written completely. Throws WriteFailure when writing or renaming fails, with the problem
 * found from the writer's error number, or else from diagnose(); the temporary file is removed then. An
 * OfficeLost from the writer passes through as it is.
 */
void writeReplacing(const QString& path, const std::function<void(const QString& temporaryPath)>& write);

/// What a file found in a walked folder is to a run that writes its output where it would read it.
enum class OwnFile
{
    None,
    Output,
    /// A later document of the output: "-2", "-3"... before its extension.
    NumberedOutput,
    /// A stack written as text to a file of its own (--stack=by-name): "-" and a name before the extension.
    SheetOutput,
    Report,
    /// The temporary file of a save that never ended (a killed run), or a text output's work folder.
    PartialSave
};

/**
 * @brief Tells the files a run writes, and those its saves leave when interrupted, from other files.
 *
 * Paths compare canonically: through links, "./" and "..", relative or absolute.
 */
class OwnFiles
{
public:
    OwnFiles(const QString& output, bool sheetOutputs, const QString& report = QString());
    OwnFile match(const QString& path) const;

    /// Why such a file is not merged, as a line goes on after its path.
    static QString reason(OwnFile file);
    /// The file's name in the JSON report ("output").
    static QString name(OwnFile file);

private:
    struct Written
    {
        /// The canonical folder, the file's name there and its stem and extension.
        QString folder;
        QString fileName;
        QString stem;
        QString suffix;
    };
    static QList<Written> placesOf(const QString& path);

    QList<Written> m_output;
    QList<Written> m_report;
    bool m_sheetOutputs;
};

} // namespace BatchOutput
