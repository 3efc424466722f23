#pragma once

#include "base/Failure.h"

#include <functional>
#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

// What the import asks of the office suite's spreadsheet side. No office type appears here: the real
// backend lives in import/uno, the test backend in tests/mock.

/**
 * @brief The office connection was lost (the office died, was killed, or stopped answering in time).
 *
 * The import run treats it apart from ordinary failures: it is reported once and the run ends.
 */
class OfficeLost : public Failure
{
public:
    explicit OfficeLost(const QString& description)
        : Failure(description, ErrorNumber::OfficeLost)
    { }
};

/**
 * @brief The view of a document's window: which sheet it shows, and where a copied worksheet is placed.
 *
 * A worksheet is placed in the sheet shown, so showing the wrong sheet (or none) puts it over another.
 */
class SheetView
{
public:
    virtual ~SheetView() = default;
    /// Shows the sheet at @p position (from 0); a position the document has no sheet at changes nothing.
    virtual void showSheet(int position) = 0;
    /// Fills the sheet shown with the worksheet copied last (Worksheet::copyCells()), cells, formats,
    /// comments and drawings; throws Failure when nothing was copied.
    virtual void placeCopiedWorksheet() = 0;
};

/// A sheet of a merged document and the worksheet it was imported from.
struct SheetOrigin
{
    /// The workbook's path as listed.
    QString path;
    /// The worksheet's name in the workbook.
    QString sourceName;
    /// The sheet's name in the document.
    QString sheetName;
    /// The workbook's position in the run's list and the worksheet's in its workbook (from 1).
    int fileIndex = 0;
    int worksheetIndex = 0;
};

/// What a document kept of an imported worksheet in another form: no failure, but told beside them.
struct SheetNote
{
    QString text;
    /// The workbook's path as listed, and the worksheet's name there.
    QString workbook;
    QString worksheet;
};

/// What completing a document gave: each sheet that could not be put in place, and the notes.
struct PlacedSheets
{
    QList<Failure> misplaced;
    QList<SheetNote> notes;
};

/**
 * @brief A Calc spreadsheet document. Sheet indices count from 0.
 */
class CalcDocument
{
public:
    virtual ~CalcDocument() = default;

    virtual int sheetCount() = 0;
    virtual QString sheetName(int index) = 0;
    /// Every sheet's name in index order, in one request.
    virtual QStringList sheetNames() = 0;
    /// Inserts a new empty sheet; throws Failure when Calc refuses the name.
    virtual void insertNewByName(const QString& name, int position) = 0;
    /// Throws Failure when no sheet has that name.
    virtual void removeByName(const QString& name) = 0;
    /// Renames a sheet the way the office's own rename does, so formulas that refer to it follow; throws
    /// Failure when no sheet has the name from or Calc refuses the name to.
    virtual void renameSheet(const QString& from, const QString& to)
    {
        Q_UNUSED(to);
        throw Failure(QStringLiteral("Cannot rename the sheet \"%1\"").arg(from));
    }
    /// The view of the document's window, fetched once; throws Failure when the document has no window.
    virtual std::shared_ptr<SheetView> view() = 0;

    /**
     * Completes the document once every worksheet is in. Placing a worksheet turns its references to
     * other worksheets of its workbook into links to the workbook file: for each group of sheets placed
     * together from one workbook, points such links at the sheet of the group placed from the referenced
     * worksheet; references to a worksheet outside the group stay as they are.
     * A document that holds its placements back puts them in place first; a sheet that cannot be put in place
     * does not keep the later ones from arriving: each such sheet comes back as one failure naming its
     * worksheet and workbook, beside the notes of what was kept in another form.
     */
    virtual PlacedSheets complete(const QList<QList<SheetOrigin>>& workbooks)
    {
        Q_UNUSED(workbooks);
        return {};
    }

    /// A document that holds its placements back puts them in place, and does nothing else.
    virtual void placeHeldSheets() { }
};

/**
 * @brief An office the run reached: where its documents are made.
 *
 * Lost with its office: every call then throws OfficeLost.
 */
class CalcOffice
{
public:
    virtual ~CalcOffice() = default;
    /// A new Calc document in a window of its own (never painted in a headless office), ready to take
    /// worksheets; throws Failure when the office cannot make one.
    virtual std::shared_ptr<CalcDocument> newDocument() = 0;
};

/**
 * @brief The office suite as a whole: reaching it, and keeping it for a run.
 */
class OfficeSuite
{
public:
    virtual ~OfficeSuite() = default;

    /// Connects to (starting if needed) the office; throws Failure when it cannot be reached.
    virtual std::shared_ptr<CalcOffice> connect() = 0;

    /// True when an installation is found and its executable answers.
    virtual bool isInstalled() = 0;

    /**
     * While held (an import run), an office that is lost stays lost: every call fails with OfficeLost and
     * nothing starts a new office until it is released. The first connection while held may start one.
     */
    virtual void holdOffice(bool held) { Q_UNUSED(held); }

    /// Whether a warm-up reached the office; called on the thread that asked for the warm-up.
    using WarmUpDone = std::function<void(bool reached)>;

    /**
     * Starts the office and connects to it in the background so the first import does not wait; never
     * throws. @p done, when set, is called later through the event loop of the calling thread (never
     * within warmUp), with false when the office could not be started or did not accept the connection.
     */
    virtual void warmUp(WarmUpDone done) = 0;
    void warmUp() { warmUp(nullptr); }
};
