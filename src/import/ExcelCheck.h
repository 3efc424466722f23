#pragma once

class Dialogs;
class WorkbookReader;

namespace ExcelCheck {

/// Whether Excel is running; every failure while asking counts as not running.
bool IsExcelRunning(WorkbookReader& reader);

/// True when the import must not start: Excel is open and the user did not choose to proceed.
bool ShouldStopForOpenExcel(WorkbookReader& reader, Dialogs& dialogs);

} // namespace ExcelCheck
