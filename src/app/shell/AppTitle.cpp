/*
 * Derives a title from the product name by dropping whole words from its end, and keeps the
 * process-wide title, which is the uncut product name until set() replaces it.
 */
#include "shell/AppTitle.h"

#include "shell/AppConfig.h"

namespace {
QString g_title = AppConfig::productName();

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
    // The first cut is unconditional; these go on only above 40 characters, and a single longer
    // word stays whole.
    while (title.size() > 40 && cutAtLastBlank(title)) {
    }
    return title;
}

QString current()
{
    return g_title;
}

void set(const QString& title)
{
    g_title = title;
}

} // namespace AppTitle
