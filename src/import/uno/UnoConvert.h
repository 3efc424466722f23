#pragma once

#include "import/CalcApi.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <initializer_list>
#include <QList>
#include <QString>
#include <QVariant>
#include <rtl/ustring.hxx>
#include <utility>

// Conversions between Qt values and UNO values.
namespace UnoConvert {

inline rtl::OUString toUno(const QString& text)
{
    return rtl::OUString(
        reinterpret_cast<const sal_Unicode*>(text.constData()), static_cast<sal_Int32>(text.size()));
}

inline QString toQt(const rtl::OUString& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

/// The reference when it is set; else a runtime exception (a closed document answers with nothing).
template <typename T> css::uno::Reference<T> present(css::uno::Reference<T> reference)
{
    if (!reference.is())
        throw css::uno::RuntimeException(rtl::OUString("The document has been closed."));
    return reference;
}

/// Numbers, texts and truth values; throws Failure (type mismatch) for anything else.
css::uno::Any toAny(const QVariant& value);

css::uno::Sequence<css::beans::PropertyValue> toUno(const QList<PropertyValue>& properties);

/// A property list written in place: {{"Hidden", css::uno::Any(true)}, ...}.
css::uno::Sequence<css::beans::PropertyValue> properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values);

/// Where a document was loaded from: a local file's path (native separators), else its URL.
QString documentPath(const css::uno::Reference<css::uno::XInterface>& document);

} // namespace UnoConvert
