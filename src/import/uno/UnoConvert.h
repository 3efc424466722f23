#pragma once

#include "import/uno/process/UnoStrings.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <initializer_list>
#include <QList>
#include <QString>
#include <rtl/ustring.hxx>
#include <utility>

// Conversions between Qt values and UNO values.
namespace UnoConvert {

using UnoStrings::toQt;
using UnoStrings::toUno;

/// The reference when it is set; else a runtime exception (a closed document answers with nothing).
template <typename T> css::uno::Reference<T> present(css::uno::Reference<T> reference)
{
    if (!reference.is())
        throw css::uno::RuntimeException(rtl::OUString("The document has been closed."));
    return reference;
}

/// A property list written in place: {{"Hidden", css::uno::Any(true)}, ...}.
css::uno::Sequence<css::beans::PropertyValue> properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values);

/// The file URL the office knows a local file by, from its path (relative to the current folder or not).
rtl::OUString fileUrl(const QString& path);

/// Where a document was loaded from: a local file's path (native separators), else its URL.
QString documentPath(const css::uno::Reference<css::uno::XInterface>& document);

} // namespace UnoConvert
