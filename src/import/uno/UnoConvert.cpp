#include "import/uno/UnoConvert.h"

#include <com/sun/star/frame/XModel.hpp>
#include <limits>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace UnoConvert {

css::uno::Any toAny(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return css::uno::Any(value.toBool());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return css::uno::Any(static_cast<sal_Int16>(value.toInt()));
    case QMetaType::Int:
        return css::uno::Any(static_cast<sal_Int32>(value.toInt()));
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qlonglong number = value.toLongLong();
        if (number < std::numeric_limits<sal_Int32>::min() || number > std::numeric_limits<sal_Int32>::max())
            return css::uno::Any(static_cast<sal_Int64>(number));
        return css::uno::Any(static_cast<sal_Int32>(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return css::uno::Any(value.toDouble());
    case QMetaType::QString:
        return css::uno::Any(toUno(value.toString()));
    default:
        if (!value.isValid())
            return css::uno::Any();
        throw Failure(QStringLiteral("Type mismatch"), ErrorNumber::TypeMismatch);
    }
}

css::uno::Sequence<css::beans::PropertyValue> toUno(const QList<PropertyValue>& properties)
{
    css::uno::Sequence<css::beans::PropertyValue> result(static_cast<sal_Int32>(properties.size()));
    auto* out = result.getArray();
    for (const PropertyValue& property : properties) {
        out->Name = toUno(property.name);
        out->Value = toAny(property.value);
        ++out;
    }
    return result;
}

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
    const QString url
        = toQt(css::uno::Reference<css::frame::XModel>(document, css::uno::UNO_QUERY_THROW)->getURL());
    const QUrl location(url);
    return location.isLocalFile() ? QDir::toNativeSeparators(location.toLocalFile()) : url;
}

} // namespace UnoConvert
