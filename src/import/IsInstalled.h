#pragma once

#include <QString>

class Dialogs;
class OfficeSuite;

namespace IsInstalled {

/**
 * Returns true when the office can be reached (and starts it in the background). Otherwise shows the
 * "office is required" question, offers the download page, and returns false: the caller must then end
 * the program without showing its window.
 */
bool CheckOpenOfficeInstalled(OfficeSuite& office, Dialogs& dialogs);

/// The exact text of the question shown when no office is found.
QString MissingOfficeMessage();

} // namespace IsInstalled
