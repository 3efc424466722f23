/*
 * Reads parts of a zip package through one function type, whichever way the package was opened,
 * and finds the sheets an Excel package lists. A missing part comes back as empty bytes, which the
 * XML readers turn into an empty result. The sheet list follows a chain: the root relationships
 * name the workbook part, that part's own relationships map ids to parts, and its XML gives the
 * sheets in order.
 */
#include "import/uno/PackageParts.h"

#include "import/uno/process/InsideCall.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/packages/zip/ZipFileAccess.hpp>
#include <QDir>
#include <QXmlStreamReader>

using UnoConvert::toUno;

namespace PackageParts {

Part open(
    const css::uno::Reference<css::uno::XComponentContext>& context, const QString& path, qsizetype limit)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const rtl::OUString url = UnoConvert::fileUrl(path);
    const auto package = css::packages::zip::ZipFileAccess::createWithURL(context, url);
    // The returned function holds the package reference and calls the office again for each part.
    // hasByName() goes first because getByName() throws for an unknown name.
    return [package, limit](const QString& name) {
        css::uno::Reference<css::io::XInputStream> stream;
        if (name.isEmpty() || !package->hasByName(toUno(name))
            || !(package->getByName(toUno(name)) >>= stream) || !stream.is())
            return QByteArray();
        return readStream(stream, limit);
    };
}

Part open(ZipArchive archive, qsizetype limit)
{
    return [archive = std::move(archive), limit](
               const QString& name) { return archive.read(name, limit).value_or(QByteArray()); };
}

QByteArray readStream(const css::uno::Reference<css::io::XInputStream>& stream, qsizetype limit)
{
    QByteArray bytes;
    css::uno::Sequence<sal_Int8> chunk;
    while (bytes.size() < limit) {
        const sal_Int32 read = stream->readBytes(chunk, 1 << 16);
        if (read <= 0)
            break;
        bytes.append(reinterpret_cast<const char*>(chunk.getConstArray()), read);
    }
    // The last chunk may overshoot: with a limit of 100000, two full chunks of 65536 make 131072
    // bytes, cut here to 100000.
    return bytes.left(limit);
}

QString partPath(const QString& folder, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    // cleanPath() resolves the dots: "../media/a.png" named from "xl/worksheets" becomes
    // "xl/media/a.png".
    return QDir::cleanPath(folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
}

QHash<QString, std::pair<QString, QString>> relationships(const QByteArray& xml)
{
    QHash<QString, std::pair<QString, QString>> found;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            found.insert(attributes.value(QLatin1String("Id")).toString(),
                { attributes.value(QLatin1String("Type")).toString(),
                    attributes.value(QLatin1String("Target")).toString() });
        }
        if (reader.hasError())
            return {};
    }
    return found;
}

QList<Sheet> excelSheets(const Part& part)
{
    QString workbook;
    for (const auto& [type, target] : relationships(part(QStringLiteral("_rels/.rels")))) {
        if (type.endsWith(QLatin1String("/officeDocument")))
            workbook = partPath(QString(), target);
    }
    if (!workbook.endsWith(QLatin1String(".xml")))
        return {};
    // For "xl/workbook.xml" the slash is at 2, which gives the folder "xl" and the relationships
    // part "xl/_rels/workbook.xml.rels". Without a slash, -1 + 1 makes mid() take the whole name.
    const qsizetype slash = workbook.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : workbook.left(slash);
    const auto links = relationships(
        part(partPath(folder, QStringLiteral("_rels/") + workbook.mid(slash + 1) + QStringLiteral(".rels"))));
    QList<Sheet> sheets;
    QXmlStreamReader reader(part(workbook));
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("sheet"))
            continue;
        QString id;
        // The id is matched by local name and namespace, since the prefix is the writer's choice
        // and a plain "id" without a namespace must not count.
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (attribute.name() == QLatin1String("id")
                && attribute.namespaceUri().endsWith(QLatin1String("relationships")))
                id = attribute.value().toString();
        }
        const auto link = links.value(id);
        sheets.append(Sheet { reader.attributes().value(QLatin1String("name")).toString(), link.first,
            link.second.isEmpty() ? QString() : partPath(folder, link.second) });
    }
    return reader.hasError() ? QList<Sheet>() : sheets;
}

} // namespace PackageParts
