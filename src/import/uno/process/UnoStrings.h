/*
 * Hands UTF-16 text over with an explicit length in both directions, so that an embedded null
 * character does not end it.
 */
#pragma once

#include <QString>
#include <rtl/ustring.hxx>

// Texts between Qt and UNO.
namespace UnoStrings {

inline rtl::OUString toUno(const QString& text)
{
    return rtl::OUString(
        reinterpret_cast<const sal_Unicode*>(text.constData()), static_cast<sal_Int32>(text.size()));
}

inline QString toQt(const rtl::OUString& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

} // namespace UnoStrings
