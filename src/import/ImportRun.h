#pragma once

#include "import/CalcApi.h"
#include "import/OfficeLosses.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QSet>

class Dialogs;
class FileList;
struct ImportSession;
class OfficeSuite;
class ReadingOffices;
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

    /// The sheet count at which a document is continued in a new one (its initial sheets count too).
    static constexpr int DefaultSheetLimit = 256;

    /// Where a run stood: the workbook (1-based list position) and the worksheet it goes on from.
    struct Position
    {
        int fileIndex = 1;
        /// 0: the workbook's first worksheet in the run's order; otherwise the worksheet the document
        /// before could not take.
        int sheetIndex = 0;
    };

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

    /// The order in which worksheets are taken and where their sheets go.
    enum class Order
    {
        /// The window's: each workbook's worksheets from its last to its first, each new sheet put in
        /// front, so the last workbook's sheets come first.
        Window,
        /// As listed: each workbook's worksheets from its first, each new sheet put at the end.
        Listed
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
        /// What happened, without the workbook and worksheet.
        QString description;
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
        WorkbookReader& reader, ImportSession& session);

    /// The whole run; returns at once while a run is under way. Failures are reported, never thrown
    /// (except Abandoned, when the window closes during a yield).
    void run();

    bool importBusy() const { return m_importBusy; }

    /**
     * When the office is lost, every document of the run was in it: the run starts a new office, up to
     * this many times, and makes its documents again from where it began; a workbook the office is lost
     * on twice is left out. 0: the run ends with the loss, which loss() tells (the batch program
     * recovers by itself, document by document).
     */
    void setNewOffices(int offices) { m_newOffices = offices; }
    void setSheetLimit(int limit) { m_sheetLimit = limit; }
    /// The run ends once it completed this many documents, where it would have begun the next (the
    /// documentComplete hook still tells where); 0: no such end.
    void setDocumentLimit(int documents) { m_documentLimit = documents; }
    int sheetLimit() const { return m_sheetLimit; }
    /// The documents the latest run created, in order; held until the next run starts.
    const QList<CreatedDocument>& createdDocuments() const { return m_created; }

    /// The next run starts at this workbook and worksheet instead of the list's first (once).
    void resumeAt(Position start) { m_resume = start; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void setOrder(Order order) { m_order = order; }
    /**
     * Each run has @p offices read the listed workbooks ahead for the run's office, which then takes
     * their worksheets from what they carried: as many offices as the pool's default gives for the list
     * (OfficePool::plan()), or @p jobs with the run's office. None: the run's office opens every workbook.
     */
    void setReadingOffices(ReadingOffices* offices, std::optional<int> jobs = std::nullopt)
    {
        m_readingOffices = offices;
        m_readingJobs = jobs;
    }
    /// Where the latest run lost the office; empty when it did not.
    const std::optional<Loss>& loss() const { return m_loss; }

private:
    FileList& m_list;
    WindowState& m_window;
    Dialogs& m_dialogs;
    OfficeSuite& m_office;
    WorkbookReader& m_reader;
    ImportSession& m_session;
    bool m_importBusy = false;
    int m_sheetLimit = DefaultSheetLimit;
    int m_documentLimit = 0;
    int m_newOffices = OfficeLosses::DefaultNewOffices;
    QList<CreatedDocument> m_created;
    std::optional<Position> m_resume;
    Hooks m_hooks;
    Order m_order = Order::Window;
    std::optional<Loss> m_loss;
    ReadingOffices* m_readingOffices = nullptr;
    std::optional<int> m_readingJobs;
};
