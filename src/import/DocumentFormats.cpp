#include "import/DocumentFormats.h"

#include <QFileInfo>

namespace DocumentFormats {

const QList<Format>& all()
{
    static const QList<Format> formats {
        { QStringLiteral("ods"), QStringLiteral("calc8"), true, {} },
        { QStringLiteral("xlsx"), QStringLiteral("Calc MS Excel 2007 XML"), true, {} },
        { QStringLiteral("xls"), QStringLiteral("MS Excel 97"), true, {} },
        { QStringLiteral("csv"), QStringLiteral("Text - txt - csv (StarCalc)"), false, u',' },
        { QStringLiteral("tsv"), QStringLiteral("Text - txt - csv (StarCalc)"), false, u'\t' },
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

QChar stackedTextSeparator(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const Format& format : all()) {
        if (format.extension == extension)
            return format.stackedTextSeparator;
    }
    return {};
}

QString officeFilterFor(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const Format& format : all()) {
        if (format.extension == extension)
            return format.officeFilter;
    }
    return QString();
}

} // namespace DocumentFormats
