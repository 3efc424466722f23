/*
 * Asks the reader about a running Excel and, only if there is one, lets the user decide whether
 * the import goes on.
 */
#include "import/ExcelCheck.h"

#include "base/Dialogs.h"
#include "import/ExcelApi.h"

#include <exception>

namespace ExcelCheck {

bool IsExcelRunning(WorkbookReader& reader)
{
    try {
        return reader.isExcelRunning();
    } catch (const std::exception&) {
        // A failed query must not block the import, so no question is shown either.
        return false;
    }
}

bool ShouldStopForOpenExcel(WorkbookReader& reader, Dialogs& dialogs)
{
    if (!IsExcelRunning(reader))
        return false;
    const QString text
        = QStringLiteral("Excel may be open. It is recommended that you close Excel first.\r\n\r\n"
                         "Would you like to proceed anyway?");
    const auto answer
        = dialogs.message(text, dialogs.appTitle(), Dialogs::Buttons::YesNo, Dialogs::Icon::None);
    // Only an explicit Yes lets it proceed.
    return answer != Dialogs::Answer::Yes;
}

} // namespace ExcelCheck
