#pragma once

#include "import/CalcApi.h"
#include "import/RunOptions.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QSet>

class Dialogs;
class FileList;
struct ImportSession;
class OfficeSuite;
class WindowState;
class Worksheet;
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

        /// Whether any worksheet went into the document.
        bool tookSheets() const;
    };

    static constexpr int DefaultSheetLimit = RunOptions::DefaultSheetLimit;
    using Position = RunOptions::Position;
    using Order = RunOptions::Order;

    /// What the run was doing when it lost the office.
    struct Loss
    {
        /// The workbook being opened or imported (1-based list position), 0 when none was.
        int fileIndex = 0;
        /// The office died in a call on the whole document: creating, completing or saving it.
        bool wholeDocument = false;
        /// The last workbook the run opened (1-based list position), 0 when none.
        int lastOpened = 0;
    };

    /// A failing step, with what it was about.
    struct Problem
    {
        int line = 0;
        /// The workbook (list position and text); 0 and empty when the step is about none.
        int fileIndex = 0;
        QString path;
        /// The worksheet's position in its workbook and its name; 0 and empty when about none or unknown.
        int worksheetIndex = 0;
        QString worksheet;
        /// What happened, in the failure's words: a failure about a file names it (see file), the
        /// workbook itself for one that cannot be opened.
        QString description;
        /// The file the description names (Failure::file()), and the description without it.
        QString file;
        QString withoutFile;
        /// The failure's kind and the reason it gave (Failure::kind(), Failure::reason()).
        Failure::Kind kind = Failure::Kind::Other;
        QString reason;
        /// The procedure and step, as the error report quotes them ("in … at line 174").
        QString where;
        bool officeLost = false;
    };

    /// Ways for a caller without a window to follow the run; the window sets none of them.
    struct Hooks
    {
        /// Called as each document is complete, with where the next document starts; an OfficeLost it
        /// throws ends the run as a loss in a call on the whole document.
        std::function<void(const CreatedDocument&, Position next)> documentComplete;
        /// Takes the failures instead of the error report.
        std::function<void(const Problem&)> problem;
        /// Whether to take a worksheet (fileIndex, worksheetIndex, the worksheet); when false it is left out.
        std::function<bool(int, int, Worksheet&)> takeWorksheet;
        /// Called as each new document is made, before any worksheet goes in: sheets it adds stay in the
        /// document and count towards its sheet limit. A Failure it throws is reported as a problem.
        std::function<void(CalcDocument&)> documentStarted;
    };
    /// The session outlives the run: its clash counter and initial sheet names carry over to the next.
    ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office,
        WorkbookReader& reader, ImportSession& session, RunOptions options = {}, Hooks hooks = {});

    /// The whole run; returns at once while a run is under way. Failures are reported, never thrown
    /// (except Abandoned, when the window closes during a yield).
    void run();

    bool importBusy() const { return m_importBusy; }

    /// The documents the latest run created, in order; held until the next run starts.
    const QList<CreatedDocument>& createdDocuments() const { return m_created; }

    /// Where the latest run lost the office; empty when it did not.
    const std::optional<Loss>& loss() const { return m_loss; }

private:
    FileList& m_list;
    WindowState& m_window;
    Dialogs& m_dialogs;
    OfficeSuite& m_office;
    WorkbookReader& m_reader;
    ImportSession& m_session;
    const RunOptions m_options;
    const Hooks m_hooks;
    bool m_importBusy = false;
    QList<CreatedDocument> m_created;
    std::optional<Position> m_resume;
    std::optional<Loss> m_loss;
};
