/*
 * Gates startup on the office in two stages: a direct check whose failure is the return value,
 * then a warm-up whose failure arrives later through a callback. Both failures make the same
 * offer.
 */
#include "import/IsInstalled.h"

#include "base/AppConfig.h"
#include "base/Dialogs.h"
#include "import/CalcApi.h"

#include <exception>
#include <QUrl>

namespace IsInstalled {

QString MissingOfficeMessage()
{
    return QStringLiteral("Error 214878392") + QStringLiteral("\r\n\r\n")
        + QStringLiteral("OpenOffice is required to run this software. It is not installed on this computer.")
        + QStringLiteral("\r\r") + QStringLiteral("Woud you like to open this site now?")
        + QStringLiteral("\r\n\r\n")
        + QStringLiteral(
            "(If you think this error is a mistake and you have OpenOffice installed, please email "
            "a screenshot of this error message and a screenshot of the OpenOffice 'About' window to ")
        + AppConfig::supportEmail() + QStringLiteral(")");
}

void OfferOffice(Dialogs& dialogs)
{
    // A std::exception from the dialog or the browser launch ends here, so the callers still reach
    // their return false or unreachable().
    try {
        const auto answer = dialogs.message(
            MissingOfficeMessage(), dialogs.appTitle(), Dialogs::Buttons::YesNo, Dialogs::Icon::None);
        if (answer == Dialogs::Answer::Yes)
            dialogs.openUrl(QUrl(AppConfig::officeDownloadUrl()));
    } catch (const std::exception&) { }
}

bool CheckOpenOfficeInstalled(OfficeSuite& office, Dialogs& dialogs, std::function<void()> unreachable)
{
    bool installed = false;
    try {
        installed = office.isInstalled();
    } catch (const std::exception&) {
        // A check that throws counts as not installed.
        installed = false;
    }
    if (!installed) {
        OfferOffice(dialogs);
        return false;
    }
    // The callback holds dialogs by reference, so dialogs must outlive the warm-up; unreachable is
    // moved in because this function returns first.
    office.warmUp([&dialogs, unreachable = std::move(unreachable)](bool reached) {
        if (reached)
            return;
        OfferOffice(dialogs);
        // The default argument is an empty function, and calling that would throw
        // std::bad_function_call.
        if (unreachable)
            unreachable();
    });
    return true;
}

} // namespace IsInstalled
