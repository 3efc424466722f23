/*
 * Holds the table of document formats and answers lookups by extension, path or field separator
 * from it. Path lookups go through formatFor(), which takes the suffix and leaves the search to
 * withExtension(). The listing functions filter the same table, so a format added there reaches
 * them without further change. A failed lookup gives a null pointer, a null character or an empty
 * text, not an exception.
 */
#include "import/DocumentFormats.h"

#include <QFileInfo>

namespace DocumentFormats {

const QList<Format>& all()
{
    // Built once on the first call and never changed, so pointers handed out by withExtension()
    // stay valid until the program shuts down. Table order is also the order of the extension
    // lists. Fields left out keep the defaults of Format, such as its row limit.
    static const QList<Format> formats {
        { .extension = QStringLiteral("ods"), .officeFilter = QStringLiteral("calc8"), .mergeOutput = true },
        { .extension = QStringLiteral("xlsx"),
            .officeFilter = QStringLiteral("Calc MS Excel 2007 XML"),
            .mergeOutput = true,
            .excelSheetNames = true },
        { .extension = QStringLiteral("xls"),
            .officeFilter = QStringLiteral("MS Excel 97"),
            .mergeOutput = true,
            .rowLimit = 65536,
            .columnLimit = 256,
            .excelSheetNames = true },
        { .extension = QStringLiteral("csv"),
            .officeFilter = QStringLiteral("Text - txt - csv (StarCalc)"),
            .stackedTextSeparator = u',' },
        { .extension = QStringLiteral("tsv"),
            .officeFilter = QStringLiteral("Text - txt - csv (StarCalc)"),
            .stackedTextSeparator = u'\t' },
    };
    return formats;
}

QStringList mergeOutputExtensions()
{
    QStringList extensions;
    for (const Format& format : all()) {
        if (format.mergeOutput)
            extensions.append(format.extension);
    }
    return extensions;
}

QStringList stackedTextExtensions()
{
    QStringList extensions;
    for (const Format& format : all()) {
        if (!format.stackedTextSeparator.isNull())
            extensions.append(format.extension);
    }
    return extensions;
}

QString stackedTextFilter(QChar separator)
{
    for (const Format& format : all()) {
        // Formats that are not text have a null separator, so without the first test a null
        // argument would match "ods" and return its filter.
        if (!format.stackedTextSeparator.isNull() && format.stackedTextSeparator == separator)
            return format.officeFilter;
    }
    return {};
}

const Format* withExtension(const QString& extension)
{
    // Only the argument is lowered, so a table entry with a capital letter would never be found.
    const QString lower = extension.toLower();
    for (const Format& format : all()) {
        if (format.extension == lower)
            return &format;
    }
    return nullptr;
}

const Format* formatFor(const QString& path)
{
    // The suffix is what follows the last dot: "a.b.CSV" looks up "csv", and a name without a dot
    // finds nothing.
    return withExtension(QFileInfo(path).suffix());
}

QChar stackedTextSeparator(const QString& path)
{
    const Format* format = formatFor(path);
    // A null character covers both an unknown extension and a known format that is not text.
    return format ? format->stackedTextSeparator : QChar();
}

QString officeFilterFor(const QString& path)
{
    const Format* format = formatFor(path);
    // "csv" and "tsv" share one filter name, so the filter alone does not tell which separator to
    // write.
    return format ? format->officeFilter : QString();
}

} // namespace DocumentFormats
