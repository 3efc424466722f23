#pragma once

#include "import/ZipArchive.h"

#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

/**
 * @brief The parts of a zip package (.xlsx, .xlsm, .ods), read through the office's package access or in
 * this process (ZipArchive).
 */
namespace PackageParts {

/// The most bytes of one part read: more than any part of a sound workbook that is read holds, and bounded
/// for one that is not.
constexpr qsizetype PartLimit = 64 << 20;

/// Reads a part by its path in the package; empty when the package has no such part.
using Part = std::function<QByteArray(const QString&)>;

/**
 * Opens the file as a zip package. Parts larger than @p limit bytes are cut there. Calls into the office
 * directly: run it inside a connection call (InsideCall.h). A file that is no package throws as the office
 * does.
 */
Part open(
    const css::uno::Reference<css::uno::XComponentContext>& context, const QString& path, qsizetype limit);
/// The same read in this process; a damaged part reads as none.
Part open(ZipArchive archive, qsizetype limit);

/// Up to @p limit bytes of a stream, or all of it.
QByteArray readStream(const css::uno::Reference<css::io::XInputStream>& stream, qsizetype limit);

/// A part's path from a relationship target, relative to the folder of the part that names it.
QString partPath(const QString& folder, const QString& target);

/// Relationship id to type and target, from a relationships part; empty when it is no sound XML.
QHash<QString, std::pair<QString, QString>> relationships(const QByteArray& xml);

/// A sheet an Excel package's workbook part lists.
struct Sheet
{
    QString name;
    /// The type of its relationship (ending in "/worksheet", "/chartsheet", ...).
    QString type;
    /// Its part's path in the package.
    QString part;
};

/**
 * The sheets an Excel package (.xlsx, .xlsm) lists, in order. Nothing for a package whose workbook part
 * is not XML (.xlsb) or is no sound XML.
 */
QList<Sheet> excelSheets(const Part& part);

} // namespace PackageParts
