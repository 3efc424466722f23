#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// What Mergeloft reads itself from Excel's binary files: OLE compound files and the BIFF8 records of an
/// .xls workbook stream.
namespace ExcelBinary {

/// The first eight bytes of every OLE compound file (.xls, and an encrypted OOXML workbook).
QByteArray compoundFileSignature();

/**
 * Whether the start of a file, @p head, is an OLE compound file holding a workbook encrypted with a
 * password: an OOXML one holds the "EncryptedPackage" stream (its directory spells the name in UTF-16), an
 * .xls one starts its workbook globals with a FILEPASS record right after their BOF record.
 */
bool isEncrypted(const QByteArray& head);

/// isEncrypted() for the file at @p path; false when it cannot be read.
bool isEncryptedFile(const QString& path);

/**
 * The chart sheets a BIFF8 workbook stream (.xls) lists: its BOUNDSHEET records of sheet type 2, read up
 * to the end of the workbook globals. Nothing when the workbook is encrypted or the records break off.
 */
QStringList chartSheets(const QByteArray& stream);

} // namespace ExcelBinary
