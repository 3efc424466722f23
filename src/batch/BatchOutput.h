#pragma once

#include <functional>
#include <QString>

// Where the merged documents are saved, and saving without ever leaving a half-written output.
namespace BatchOutput {

/// The path of the n-th document (from 1): the output itself, then "-2", "-3"... before the extension.
QString documentPath(const QString& output, int number);

/// The path of a file named after a sheet: "-" and the sheet's name before the output's extension.
QString sheetPath(const QString& output, const QString& sheet);

/// A free name in the output's folder for writing before the rename: hidden, with the same extension.
QString temporaryPathFor(const QString& path);

/**
 * @brief Writes a file under a temporary name beside the path, then renames it over the path.
 *
 * An existing file at the path (or at the file a link there points to) stays untouched until the new
 * one has been written completely. Throws Failure when writing or renaming fails; the temporary file is
 * removed then.
 */
void writeReplacing(const QString& path, const std::function<void(const QString& temporaryPath)>& write);

} // namespace BatchOutput
