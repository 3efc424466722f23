/*
 * Builds the property lists and file URLs that UNO calls take, and turns a loaded document's URL
 * back into a path for display. The functions share no state.
 */
#include "import/uno/UnoConvert.h"

#include <com/sun/star/frame/XModel.hpp>
#include <limits>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace UnoConvert {

css::uno::Sequence<css::beans::PropertyValue> properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values)
{
    css::uno::Sequence<css::beans::PropertyValue> result(static_cast<sal_Int32>(values.size()));
    auto* out = result.getArray();
    for (const auto& [name, value] : values) {
        out->Name = rtl::OUString::createFromAscii(name);
        out->Value = value;
        ++out;
    }
    return result;
}

rtl::OUString fileUrl(const QString& path)
{
    return toUno(QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()));
}

QString documentPath(const css::uno::Reference<css::uno::XInterface>& document)
{
    // An empty reference, or an object that is no XModel, throws a UNO RuntimeException here.
    const QString url
        = toQt(css::uno::Reference<css::frame::XModel>(document, css::uno::UNO_QUERY_THROW)->getURL());
    const QUrl location(url);
    return location.isLocalFile() ? QDir::toNativeSeparators(location.toLocalFile()) : url;
}

} // namespace UnoConvert
