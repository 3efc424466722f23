#pragma once

#include "import/CalcApi.h"
#include "import/SheetNaming.h"

#include <functional>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Sheet names for the Excel formats, which hold at most 31 characters and refuse some that Calc takes.
namespace ExcelSheetNames {

/// The longest sheet name .xlsx and .xls hold, in UTF-16 code units.
constexpr qsizetype MaxLength = 31;

/// A sheet's name and where its file part ends: "<file part> - <worksheet part>".
struct SheetName
{
    QString name;
    /// The length of the file part; 0 when the whole name is the worksheet part.
    qsizetype filePart = 0;
};

/// Whether a document saved with that extension (without the dot, any case) needs its names fitted.
bool neededFor(const QString& extension);

/**
 * @brief The final names of a document's sheets, in the order given.
 *
 * A name of at most MaxLength code units without a refused character stays as it is. A longer one
 * loses the end of its file part first, then the whole file part with its " - ", and only then the end
 * of its worksheet part; a surrogate pair is never split. The characters : \ / ? * [ ] and an
 * apostrophe at either end become "_". A name that matches, ignoring case, one that stays or one given
 * before it ends with "~2", "~3"..., its parts shortened again to make room.
 */
QStringList fit(const QList<SheetName>& sheets);

/// The length of the file part the naming option put in front of the sheet's name; 0 when none.
qsizetype filePartLength(const SheetOrigin& origin, NamingOption naming);

/**
 * @brief Renames the document's sheets to the names fit() gives them.
 *
 * Sheets that no origin names (a document's initial sheets) count as having no file part. Renaming
 * goes through the office, so formulas referring to a sheet follow it. A rename the office refuses
 * goes to @p refused and the sheet keeps its name, as does a failure to list the sheets (nothing is
 * renamed then); OfficeLost passes through.
 * @return The names changed, old → new.
 */
QHash<QString, QString> rename(CalcDocument& document, const QList<QList<SheetOrigin>>& workbooks,
    NamingOption naming, const std::function<void(const Failure&)>& refused);

/// The sheet lists with every renamed sheet under its new name.
QList<QList<SheetOrigin>> renamed(
    QList<QList<SheetOrigin>> workbooks, const QHash<QString, QString>& renames);

} // namespace ExcelSheetNames
