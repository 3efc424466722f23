#pragma once

#include "import/ImportRun.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>

/**
 * @brief Where an import run will begin each of its documents, told before any workbook is opened from
 * each workbook's worksheets as its file lists them.
 *
 * A run fills a document until the room test finds it full (ImportRun::setSheetLimit()); the next begins
 * with the worksheet that did not fit. The plan walks the same steps over the listed worksheets, so that
 * different offices can build the documents at once; a workbook whose worksheets are not known ends the
 * plan, and an office that opens a workbook otherwise than its file says makes the plan wrong from there,
 * which whoever follows it must find out.
 */
namespace DocumentPlan {

/// A worksheet as its file lists it: chart sheets are no worksheets.
struct Worksheet
{
    QString name;
    bool hidden = false;
};

/// A workbook's worksheets in tab order; nothing when they are not known.
using Worksheets = std::optional<QList<Worksheet>>;

/// How the run goes, as far as it decides where documents begin.
struct Rules
{
    int sheetLimit = ImportRun::DefaultSheetLimit;
    /// The sheets a new document holds before any worksheet goes in (the office's own, the contents).
    int initialSheets = 1;
    ImportRun::Order order = ImportRun::Order::Window;
    /// Whether the run takes the worksheet; every worksheet when not set.
    std::function<bool(const Worksheet&)> takes;
};

/**
 * The start of each document the run makes over @p workbooks (list positions from 1), the first at
 * { 1, 0 }, as far as they are known: up to the document that holds the first workbook whose worksheets are
 * unknown, that one's start included. Only the first when a new document could take nothing.
 */
QList<ImportRun::Position> starts(const QList<Worksheets>& workbooks, const Rules& rules);

/**
 * Whether documents beginning at @p starts (in a list of @p workbooks) are even enough to be built at once
 * without more: built at once, they end with the largest of them, and one that holds more than half the
 * workbooks (400 one-sheet workbooks give 256 and 144) takes longer alone than offices reading the whole
 * list for one, unless offices read for it too (building()).
 */
bool evenEnough(const QList<ImportRun::Position>& starts, int workbooks);

/// How a merge's offices build its documents at once.
struct Building
{
    /// Offices that each build whole documents; none when the documents are not worth building at once.
    int builders = 0;
    /// For each document, the offices that read its workbooks ahead for the office building it.
    QList<int> readers;
};

/**
 * How @p offices build documents beginning at @p starts (in a list of @p workbooks) at once. Even enough
 * documents are built by as many offices as there are documents or offices, the offices left over reading
 * ahead, as many for each. Uneven ones are built at once only when each has an office building it and one
 * reading for it at least: the offices left over then read for each in proportion to its workbooks, so
 * that the largest does not end long after the others (400 one-sheet workbooks on eight offices: four
 * readers for the 256, two for the 144).
 */
Building building(const QList<ImportRun::Position>& starts, int workbooks, int offices);

/**
 * The worksheets of the workbook at @p path as its file lists them: the sheets of an .xlsx, .xlsm, .xltx
 * or .xltm package's workbook part, the tables of an .ods or .ots package's content, one sheet named after
 * a .csv file. Nothing for any other file (an .xls among them), and for one that cannot be read or lists
 * anything else (a dialog or macro sheet).
 */
Worksheets read(const QString& path);

} // namespace DocumentPlan
