#pragma once

#include "import/ExcelApi.h"
#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

class RunClipboard;

/**
 * @brief Reads workbooks through the office: each one opened as a hidden, read-only document of its own.
 */
class UnoWorkbookReader : public WorkbookReader
{
public:
    UnoWorkbookReader(OfficeConnection& connection, RunClipboard& clipboard);

    std::shared_ptr<ExcelInstance> openWorkbookInNewExcel(const QString& path) override;
    bool isExcelRunning() override;

    /**
     * Opens a file as a new hidden, read-only spreadsheet document: no macro runs, no link is updated,
     * no question is asked. Throws Failure naming the file when it cannot be opened as a spreadsheet.
     */
    static css::uno::Reference<css::sheet::XSpreadsheetDocument> loadHidden(
        OfficeConnection& connection, const OfficeConnection::Session& session, const QString& path);

private:
    OfficeConnection& m_connection;
    RunClipboard& m_clipboard;
};
