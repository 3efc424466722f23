#pragma once

#include "import/CalcApi.h"
#include "import/ExcelApi.h"

#include <functional>
#include <memory>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class FakeOffice;

/// A Calc document in memory: sheets with a payload standing for their cells, and an active sheet.
class FakeDocument : public CalcDocument
{
public:
    struct Sheet
    {
        QString name;
        QString payload;
        /// Hidden in its workbook (a worksheet's only).
        bool hidden = false;
    };

    FakeDocument(FakeOffice& office, int generation, const QStringList& initialSheets);

    int sheetCount() override;
    QString sheetName(int index) override;
    QStringList sheetNames() override;
    void insertNewByName(const QString& name, int position) override;
    void removeByName(const QString& name) override;
    /// Refuses what insertNewByName refuses; the sheet keeps its payload.
    void renameSheet(const QString& from, const QString& to) override;
    std::shared_ptr<SheetView> view() override;
    /// Puts held-back placements in place (op "placeSheet" per sheet, a failing one reported and skipped),
    /// and notes FakeOffice::notedWorksheets.
    PlacedSheets complete(const QList<QList<SheetOrigin>>& workbooks) override;
    void placeHeldSheets() override;

    // Inspection (no call log, no failure injection).
    QStringList names() const;
    QStringList payloads() const;
    QString payload(const QString& name) const;
    QString activeName() const;

    /// Why Calc would refuse the name for a new sheet, or empty when it accepts it.
    QString refusal(const QString& name) const;

    QList<Sheet> sheets;
    int active = 0;
    /// Placements held back (FakeOffice::holdPlacements): sheet name → payload, in the order placed.
    QList<Sheet> held;

private:
    FakeOffice& m_office;
    int m_generation;
};

/**
 * @brief The office and the workbook reader in memory, for tests that run in milliseconds.
 *
 * Every call on any of its objects is logged ("op detail") and counted per op, and can be made to fail:
 * failCall() throws a Failure at the n-th call of an op, loseOfficeAt() throws OfficeLost there and
 * every later call on an object of that office throws OfficeLost too, until connect() starts a new
 * office. Ops: connect, newDocument, sheetCount, sheetName, sheetNames, insertNewByName, removeByName,
 * renameSheet, view, showSheet, placeWorksheet, complete, placeSheet, openWorkbook, worksheetCount,
 * worksheet, copyCells, worksheetName, worksheetHidden, worksheetEmpty, close; isExcelRunning is only
 * logged.
 */
class FakeOffice : public OfficeSuite, public WorkbookReader
{
public:
    using Sheet = FakeDocument::Sheet;

    // Configuration.
    QStringList initialSheets { QStringLiteral("Sheet1") };
    bool excelRunning = false;
    bool installed = true;
    /// Documents hold their placements back until they are complete, as the real office's new documents do.
    bool holdPlacements = false;
    /// What a document tells beside its failures as it is completed: a note for each of these worksheets
    /// ("workbook path|worksheet") among the document's sheets.
    QStringList notedWorksheets;

    /// Registers a workbook whose worksheets carry the payload "<file name>!<worksheet name>".
    void addWorkbook(const QString& path, const QStringList& worksheetNames);
    void addWorkbook(const QString& path, const QList<Sheet>& worksheets);
    void failCall(const QString& op, int nth = 1, const QString& description = {});
    void loseOfficeAt(const QString& op, int nth = 1);
    /// The office dies now, unnoticed until the next call.
    void kill() { m_alive = false; }
    /// The office dies right after the n-th call of the op, unnoticed until the next call.
    void dieAfter(const QString& op, int nth = 1) { m_dieAfter = { op, nth }; }
    /// Called after an op was logged and before it acts (or fails).
    std::function<void(const QString& op)> onCall;

    // Inspection.
    QStringList log;
    int calls(const QString& op) const { return m_calls.value(op); }
    const QList<std::shared_ptr<FakeDocument>>& documents() const { return m_documents; }
    /// Workbooks opened and not closed yet.
    int openWorkbooks() const;
    /// The payload of the last copyCells; empty when nothing was copied.
    QString clipboard;

    // OfficeSuite
    std::shared_ptr<CalcOffice> connect() override;
    bool isInstalled() override { return installed; }
    void holdOffice(bool held) override;
    void warmUp(WarmUpDone) override { }

    // WorkbookReader
    std::shared_ptr<Workbook> open(const QString& path) override;
    bool isExcelRunning() override;

    // Used by the fake objects.
    void enter(int generation, const QString& op, const QString& detail = {});
    std::shared_ptr<FakeDocument> makeDocument(int generation);
    int generation() const { return m_generation; }

private:
    struct Injection
    {
        QString op;
        int nth;
        bool lose;
        QString description;
    };

    QList<Injection> m_injections;
    QHash<QString, int> m_calls;
    QMap<QString, QList<Sheet>> m_workbooks;
    QList<std::shared_ptr<FakeDocument>> m_documents;
    QList<std::shared_ptr<bool>> m_workbooksClosed;
    int m_generation = 1;
    bool m_alive = true;
    QPair<QString, int> m_dieAfter;
    bool m_dying = false;
    bool m_held = false;
    /// The office a run holds on to; 0 until the run has one.
    int m_heldGeneration = 0;
};
