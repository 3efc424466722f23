#pragma once

#include "corpus/Corpus.h"

#include <functional>
#include <memory>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class CalcDocument;
class Form1;
class OfficeBackend;
class SpreadsheetKit;

/// What a source file looked like, to tell afterwards whether anything touched it.
struct FileState
{
    qint64 size = -1;
    qint64 modifiedNs = -1;
    /// Empty when the file cannot be read by this process.
    QByteArray hash;

    bool operator==(const FileState&) const = default;
};

QMap<QString, FileState> fileStates(const QStringList& paths);
/// The paths whose state differs (or that vanished or appeared).
QStringList changedFiles(const QMap<QString, FileState>& before, const QMap<QString, FileState>& after);

/// One press of "Start Importing To Calc" in a fresh main window over a real office.
struct WindowRun
{
    /// Every message box shown, in order ("Done." included).
    QStringList messages;
    /// Every document the run left, open in its office.
    QList<std::shared_ptr<CalcDocument>> documents;
    qint64 milliseconds = 0;
    /// Import not busy, default pointer, progress bar back to 0 and "Progress Bar" once the click returned.
    bool idleAfterwards = false;
};

/**
 * Lists the paths in a new main window and presses "Start Importing To Calc". `atYield`, when given, is
 * called whenever the run lets events through (once per workbook), with the window.
 */
WindowRun importThroughWindow(
    OfficeBackend& backend, const QStringList& paths, const std::function<void(Form1&)>& atYield = {});

/// Closes the documents of a run, as far as the office still has them.
void closeDocuments(SpreadsheetKit& kit, const QList<std::shared_ptr<CalcDocument>>& documents);

/// What an import over some corpus cases did with each of them.
struct CaseResult
{
    QString id;
    /// The reports that name the case (its path, or the sheet names it brought that Calc refused).
    QStringList reports;
    int sheetsExpected = 0;
    int sheetsArrived = 0;
    /// How the case ended, in a few words for the reliability table.
    QString outcome;
    QStringList problems;
};

struct CorpusRunResult
{
    QList<CaseResult> cases;
    int reports = 0;
    QStringList changedFiles;
    int leftoverDocuments = 0;
    bool macroRan = false;
    qint64 milliseconds = 0;
    /// Every expectation that did not hold, the cases' own included, one line each.
    QStringList problems;
};

/**
 * Imports the cases through the window and checks the promise for each: a workbook arrives sheet by
 * sheet with no report naming it, anything else is reported exactly once by name and skipped; no
 * document of the office is left open but the results (which are then closed), no source file changes,
 * the macro never runs and the link never fetches the changed secret.
 */
CorpusRunResult importCorpus(
    OfficeBackend& backend, SpreadsheetKit& kit, const Corpus& corpus, const QList<CorpusCase>& cases);

/**
 * The same through mergeloft-batch: the files given on its command line, the results saved to
 * `output`, its office on `profileDir` (shut down by the program at its end). Its reports are read from
 * its standard error; the saved documents are read through `kit`.
 */
CorpusRunResult importCorpusInBatch(const QString& program, const QString& profileDir, const QString& output,
    SpreadsheetKit& kit, const Corpus& corpus, const QList<CorpusCase>& cases);

/// The reports in the standard error of mergeloft-batch: each its description and its location line.
QStringList batchReports(const QString& standardError);

/// The first line of a message, for tables.
QString firstLine(const QString& message);
