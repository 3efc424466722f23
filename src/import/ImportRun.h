#pragma once

#include "CalcApi.h"

#include <QList>

#include <memory>

class Dialogs;
class FileList;
class OfficeSuite;
class WindowState;
class WorkbookReader;

/**
 * @brief "Start Importing To Calc": every listed workbook's worksheets into new Calc documents.
 */
class ImportRun
{
public:
    /// A document the run created, with the sheets inserted into it, grouped by pass over a workbook.
    struct CreatedDocument
    {
        std::shared_ptr<CalcDocument> document;
        QList<QList<SheetOrigin>> workbooks;
    };

    /// The sheet count at which a document is continued in a new one (its initial sheets count too).
    static constexpr int DefaultSheetLimit = 256;

    ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office, WorkbookReader& reader);

    /// The whole run; returns at once while a run is under way. Failures are reported, never thrown
    /// (except Abandoned, when the window closes during a yield).
    void PushButton2_Click();

    bool importBusy() const { return m_importBusy; }

    void setSheetLimit(int limit) { m_sheetLimit = limit; }
    int sheetLimit() const { return m_sheetLimit; }
    /// The documents the latest run created, in order; held until the next run starts.
    const QList<CreatedDocument>& createdDocuments() const { return m_created; }

private:
    FileList& m_list;
    WindowState& m_window;
    Dialogs& m_dialogs;
    OfficeSuite& m_office;
    WorkbookReader& m_reader;
    bool m_importBusy = false;
    int m_sheetLimit = DefaultSheetLimit;
    QList<CreatedDocument> m_created;
};
