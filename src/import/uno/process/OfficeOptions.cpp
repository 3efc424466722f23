/*
 * Builds the office settings from the defaults and four environment variables; the headless text
 * is trimmed and lower-cased first, so " YES " switches it on.
 */
#include "import/uno/process/OfficeOptions.h"

#include <QtGlobal>

OfficeOptions OfficeOptions::fromEnvironment()
{
    OfficeOptions options;
    options.sofficePath = qEnvironmentVariable("MERGELOFT_SOFFICE");
    options.profileDir = qEnvironmentVariable("MERGELOFT_OFFICE_PROFILE");
    const QString headless = qEnvironmentVariable("MERGELOFT_OFFICE_HEADLESS").trimmed().toLower();
    options.headless = headless == QLatin1String("1") || headless == QLatin1String("true")
        || headless == QLatin1String("yes");
    bool valid = false;
    const int timeout = qEnvironmentVariableIntValue("MERGELOFT_OFFICE_TIMEOUT_MS", &valid);
    // Text that is no number, zero or a negative value leaves the default.
    if (valid && timeout > 0)
        options.callTimeoutMs = timeout;
    return options;
}
