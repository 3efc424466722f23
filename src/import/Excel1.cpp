/*
 * Asks whether to go on when the reader reports Excel running, and turns the answer into a stop
 * flag.
 */
#include "Excel1.h"

#include "AppTitle.h"
#include "Dialogs.h"
#include "ExcelApi.h"

#include <exception>

namespace Excel1 {

bool IsExcelRunning(WorkbookReader& reader)
{
    try {
        return reader.isExcelRunning();
    } catch (const std::exception&) {
        // A failed query counts as not running, so it neither shows the question nor stops the
        // caller.
        return false;
    }
}

bool ShouldStopForOpenExcel(WorkbookReader& reader, Dialogs& dialogs)
{
    if (!IsExcelRunning(reader))
        return false;
    const QString text = QStringLiteral("Excel may be open. It is recommended that you close Excel first.\r\n\r\n"
                                        "Would you like to proceed anyway?");
    const auto answer = dialogs.message(text, AppTitle::current(), Dialogs::Buttons::YesNo, Dialogs::Icon::None);
    return answer != Dialogs::Answer::Yes;
}

} // namespace Excel1
