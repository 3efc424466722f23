/*
 * Words a failure as one text and shows it through whichever Dialogs implementation the caller
 * passes.
 */
#include "base/ErrorReport.h"

#include "base/AppConfig.h"
#include "base/Dialogs.h"

namespace ErrorReport {

QString compose(const QString& description, const QString& location, int line)
{
    // The location must bring its own trailing blank, as those in Locations do, because "at line "
    // follows directly.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ")
        + QString::number(line) + QStringLiteral("\r\r")
        + QStringLiteral("Please email screenshot of this message to ") + AppConfig::supportEmail();
}

void show(Dialogs& dialogs, const QString& description, const QString& location, int line)
{
    dialogs.message(compose(description, location, line), QStringLiteral("Application Error"),
        Dialogs::Buttons::Ok, Dialogs::Icon::Warning);
}

} // namespace ErrorReport
