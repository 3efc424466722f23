/*
 * Walks the numbered directories of a process file system and compares each process's program name
 * with excel.exe, first by its exe link, then by its command line.
 */
#include "import/ExcelProcess.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ExcelProcess {

namespace {

// Windows programs name themselves with backslashes, Linux ones with slashes.
bool isExcelProgram(const QString& program)
{
    // lastIndexOf gives -1 for a missing separator, so a bare "EXCEL.EXE" is cut at 0 and compared
    // whole.
    const qsizetype cut
        = std::max(program.lastIndexOf(QLatin1Char('/')), program.lastIndexOf(QLatin1Char('\\')));
    return program.mid(cut + 1).compare(QLatin1String("excel.exe"), Qt::CaseInsensitive) == 0;
}

QString programOfCommandLine(const QString& processDir)
{
    QFile file(processDir + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = file.read(4096);
    // A NUL ends each argument, so a program path containing spaces stays whole.
    return QString::fromLocal8Bit(line.left(line.indexOf('\0')));
}

} // namespace

bool isRunning(const QString& procRoot)
{
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        // Converted only for the flag: entries such as "self" are no process numbers.
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString processDir = root.filePath(entry);
        const QString executable = QFileInfo(processDir + QStringLiteral("/exe")).symLinkTarget();
        // The link target is empty when it cannot be read; the command line then decides.
        if (!executable.isEmpty() && isExcelProgram(executable))
            return true;
        if (isExcelProgram(programOfCommandLine(processDir)))
            return true;
    }
    return false;
}

} // namespace ExcelProcess
