/*
 * Makes a title from a product name by dropping words from its end.
 */
#include "base/AppTitle.h"

namespace {
bool cutAtLastBlank(QString& text)
{
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    if (blank < 0)
        return false;
    text.truncate(blank);
    return true;
}
} // namespace

namespace AppTitle {

QString fromProductName(const QString& productName)
{
    QString title = productName;
    if (!cutAtLastBlank(title))
        return productName;
    // Ends without a blank too, so a single long word may exceed 40 characters.
    while (title.size() > 40 && cutAtLastBlank(title)) { }
    return title;
}

} // namespace AppTitle
