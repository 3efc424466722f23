#pragma once

#include <functional>
#include <QString>

class Dialogs;
class OfficeSuite;

namespace IsInstalled {

/**
 * Returns true when the office answers, and starts it and connects to it in the background. Otherwise offers
 * the office (see OfferOffice) and returns false: the caller must then end the program without showing its
 * window. When the background start later fails to reach the office, the offer is made then, through the
 * event loop, and @p unreachable is called after it: the caller must then end the program.
 */
bool CheckOpenOfficeInstalled(OfficeSuite& office, Dialogs& dialogs, std::function<void()> unreachable = {});

/// Shows the "office is required" question and opens the download page when the answer is Yes.
void OfferOffice(Dialogs& dialogs);

/// The exact text of the question shown when no office is found.
QString MissingOfficeMessage();

} // namespace IsInstalled
