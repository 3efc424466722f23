#pragma once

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
    ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office, WorkbookReader& reader);

    /// The whole run; returns at once while a run is under way. Failures are reported, never thrown
    /// (except Abandoned, when the window closes during a yield).
    void PushButton2_Click();

    bool importBusy() const { return m_importBusy; }

private:
    FileList& m_list;
    WindowState& m_window;
    Dialogs& m_dialogs;
    OfficeSuite& m_office;
    WorkbookReader& m_reader;
    bool m_importBusy = false;
};
