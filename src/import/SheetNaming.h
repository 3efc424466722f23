#pragma once

#include "base/NamingOption.h"

#include <QString>
#include <QStringList>

class CalcDocument;

// Names for the new Calc sheets: the two naming options, the character filter and the clash numbering.
namespace SheetNaming {

/// The characters a sheet name keeps: unaccented ASCII letters, digits and the space.
QString AllowedChars();

/// The part after the last "/"; a text without one comes back whole.
QString StripPath(const QString& text);

/// Cuts the text at its last "." unless there is none or it is the first character.
QString StripExtension(const QString& text);

/// Keeps (keep = true) or drops (keep = false) every UTF-16 code unit that the set contains.
QString FilterChars(const QString& text, const QString& set, bool keep);

/// FilterChars(text, AllowedChars(), true).
QString CleanSheetName(const QString& text);

/// Whether the office takes the name for a sheet by its rules: not empty, no [ ] * ? : / \ or control
/// character, no apostrophe at either end. A name it takes may still be refused as taken.
bool OfficeTakes(const QString& name);

/// The name with every character OfficeTakes() refuses replaced by "_", one for one; "_" for an empty name.
QString OfficeSheetName(const QString& name);

/// Whether the office counts the two names as one: it tells sheet names apart regardless of case.
bool SameOfficeName(const QString& a, const QString& b);

/**
 * @brief The name for a new sheet under the selected option.
 *
 * SheetName: the cleaned sheet name. FileAndSheet: the cleaned file name without extension, " - ", the
 * cleaned sheet name. Original: OfficeSheetName() of the sheet name. With no option selected the current
 * name is kept.
 */
QString ComposeSheetName(
    NamingOption option, const QString& path, const QString& sheetName, const QString& currentName);

/// Whether a sheet of exactly that name exists; every match adds 1 to duplicateCount. With
/// Qt::CaseInsensitive a match is one the office counts as the same name (SameOfficeName()).
bool SheetNameExists(const QStringList& sheetNames, const QString& name, int& duplicateCount,
    Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);
/// The same for a document, whose names are fetched in one request.
bool SheetNameExists(CalcDocument& document, const QString& name, int& duplicateCount,
    Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);

/// The name followed by the number duplicateCount + 1.
QString AppendDuplicateNumber(const QString& name, int duplicateCount);

/// The name, numbered once when it exists in the document; the numbered name is not tested again.
QString MakeSheetNameUnique(CalcDocument& document, const QString& name, int& duplicateCount);

} // namespace SheetNaming
