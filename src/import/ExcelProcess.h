#pragma once

#include <QString>

namespace ExcelProcess {

/**
 * Whether some process runs EXCEL.EXE (as it does under a Windows compatibility layer): a process whose
 * executable, or whose command line's program name, is EXCEL.EXE in any case.
 *
 * @param procRoot the process file system to scan; tests point it at a fake tree.
 */
bool isRunning(const QString& procRoot = QStringLiteral("/proc"));

} // namespace ExcelProcess
