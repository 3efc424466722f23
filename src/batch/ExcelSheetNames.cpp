#include "batch/ExcelSheetNames.h"

#include "import/DocumentFormats.h"

#include <QSet>

namespace ExcelSheetNames {

namespace {

/// What the naming option puts between the file part and the worksheet part.
const QString Separator = QStringLiteral(" - ");

/// At most the first length code units, one fewer where the cut would split a surrogate pair.
QString cut(const QString& text, qsizetype length)
{
    if (length <= 0)
        return {};
    if (text.size() <= length)
        return text;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

/// The name within length code units: the file part goes first, the worksheet part last.
QString shortened(const QString& name, qsizetype filePart, qsizetype length)
{
    if (name.size() <= length)
        return name;
    if (filePart > 0) {
        const QString worksheet = name.mid(filePart + Separator.size());
        QString file = cut(name.left(filePart), length - Separator.size() - worksheet.size());
        // A cut that ends in spaces would leave them doubled before the separator.
        while (file.endsWith(QLatin1Char(' ')))
            file.chop(1);
        if (!file.isEmpty())
            return file + Separator + worksheet;
        return cut(worksheet, length);
    }
    return cut(name, length);
}

/// The name with the characters Excel refuses replaced, one for one.
QString withoutRefused(QString name)
{
    static const QString refused = QStringLiteral(":\\/?*[]");
    for (QChar& c : name) {
        if (refused.contains(c))
            c = QLatin1Char('_');
    }
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('_');
    return name;
}

bool fits(const QString& name)
{
    return name.size() <= MaxLength && withoutRefused(name) == name;
}

} // namespace

bool neededFor(const QString& extension)
{
    const DocumentFormats::Format* format = DocumentFormats::withExtension(extension);
    return format && format->excelSheetNames;
}

QStringList fit(const QList<SheetName>& sheets)
{
    QStringList result;
    result.reserve(sheets.size());
    // Excel tells sheet names apart ignoring case.
    QSet<QString> taken;
    QList<qsizetype> changing;
    // Names that fit stay, so they are taken before any shortened name is given.
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QString& name = sheets[i].name;
        const QString key = name.toCaseFolded();
        if (fits(name) && !taken.contains(key)) {
            taken.insert(key);
        } else {
            changing << i;
        }
        result << name;
    }
    for (const qsizetype i : std::as_const(changing)) {
        const SheetName& sheet = sheets[i];
        const bool split
            = sheet.filePart > 0 && sheet.name.mid(sheet.filePart, Separator.size()) == Separator;
        const qsizetype filePart = split ? sheet.filePart : 0;
        QString name = withoutRefused(shortened(sheet.name, filePart, MaxLength));
        for (int number = 2; taken.contains(name.toCaseFolded()); ++number) {
            const QString suffix = QLatin1Char('~') + QString::number(number);
            name = withoutRefused(shortened(sheet.name, filePart, MaxLength - suffix.size()) + suffix);
        }
        taken.insert(name.toCaseFolded());
        result[i] = name;
    }
    return result;
}

qsizetype filePartLength(const SheetOrigin& origin, NamingOption naming)
{
    if (naming != NamingOption::FileAndSheet)
        return 0;
    // The composer's own name for the worksheet tells where its file part ends.
    const QString composed = SheetNaming::ComposeSheetName(naming, origin.path, origin.sourceName, {});
    const qsizetype filePart
        = composed.size() - Separator.size() - SheetNaming::CleanSheetName(origin.sourceName).size();
    if (filePart <= 0 || composed.mid(filePart, Separator.size()) != Separator)
        return 0;
    // A name numbered from "Sheet" after Calc refused the composed one has no file part.
    return origin.sheetName.startsWith(composed.left(filePart + Separator.size())) ? filePart : 0;
}

QHash<QString, QString> rename(CalcDocument& document, const QList<QList<SheetOrigin>>& workbooks,
    NamingOption naming, const std::function<void(const Failure&)>& refused)
{
    QHash<QString, qsizetype> fileParts;
    for (const QList<SheetOrigin>& sheets : workbooks) {
        for (const SheetOrigin& origin : sheets)
            fileParts.insert(origin.sheetName, filePartLength(origin, naming));
    }
    QStringList names;
    try {
        names = document.sheetNames();
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure& failure) {
        refused(failure);
        return {};
    }
    QList<SheetName> sheets;
    sheets.reserve(names.size());
    for (const QString& name : names)
        sheets << SheetName { name, fileParts.value(name) };
    const QStringList fitted = fit(sheets);
    QHash<QString, QString> renames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (fitted[i] == names[i])
            continue;
        try {
            document.renameSheet(names[i], fitted[i]);
            renames.insert(names[i], fitted[i]);
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure& failure) {
            refused(failure);
        }
    }
    return renames;
}

QList<QList<SheetOrigin>> renamed(QList<QList<SheetOrigin>> workbooks, const QHash<QString, QString>& renames)
{
    for (QList<SheetOrigin>& sheets : workbooks) {
        for (SheetOrigin& origin : sheets)
            origin.sheetName = renames.value(origin.sheetName, origin.sheetName);
    }
    return workbooks;
}

} // namespace ExcelSheetNames
