/*
 * Collects what a merge run did and renders it three ways: a line for each problem as it comes up,
 * a one-line summary, and a JSON document. The recording methods fill one entry per workbook,
 * which holds a map of its worksheets, next to run-wide lists of messages, saved outputs, failed
 * saves and excluded files. No workbook status is stored: status() works it out from the worksheet
 * states and the workbook's problem flag on every call. summary() and json() both go through it,
 * so they agree with each other, and they show only what was recorded before they were called.
 */
#include "batch/BatchReport.h"

#include "base/Failure.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These names go into the JSON report, so scripts that read it depend on them. Skipped leaves the
// switch and gets its text from the final return, which gives the function a value on every path
// without a default label.
QString statusName(BatchReport::Status status)
{
    switch (status) {
    case BatchReport::Status::Merged:
        return QStringLiteral("merged");
    case BatchReport::Status::Partial:
        return QStringLiteral("partial");
    case BatchReport::Status::Failed:
        return QStringLiteral("failed");
    case BatchReport::Status::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

QString headerName(StackSheetContent::Header header)
{
    switch (header) {
    case StackSheetContent::Header::Found:
        return QStringLiteral("found");
    case StackSheetContent::Header::FirstRow:
        return QStringLiteral("first-row");
    case StackSheetContent::Header::Given:
        break;
    }
    return QStringLiteral("given");
}

/// A stacked worksheet's header row, the rows above it and where its columns went.
void insertStacking(QJsonObject& sheet, const BatchReport::Stacking& stacking)
{
    // A negative row means the worksheet had no header row, and both keys are then left out. Rows
    // are counted from 0 inside the program and from 1 in the report, so headerRow 0 is written as
    // 1.
    if (stacking.headerRow >= 0) {
        sheet.insert(QStringLiteral("headerRow"), stacking.headerRow + 1);
        sheet.insert(QStringLiteral("header"), headerName(stacking.header));
    }
    QJsonArray above;
    for (const StackSheetContent::RowAbove& row : stacking.rowsAbove) {
        above.append(QJsonObject { { QStringLiteral("row"), row.row + 1 },
            { QStringLiteral("cells"), QJsonArray::fromStringList(row.cells) } });
    }
    // The three arrays are inserted even when empty, so a reader of a stacked sheet can count on
    // the keys being there.
    sheet.insert(QStringLiteral("rowsAbove"), above);
    QJsonArray columns;
    for (const BatchReport::Stacking::Column& column : stacking.columns) {
        columns.append(QJsonObject { { QStringLiteral("column"), column.column },
            { QStringLiteral("header"), column.header },
            { QStringLiteral("stackedColumn"), column.stackedColumn },
            { QStringLiteral("stackedHeader"), column.stackedHeader } });
    }
    sheet.insert(QStringLiteral("columns"), columns);
    // A missing column has no counterpart in this worksheet, so only its stacked side is written.
    QJsonArray missing;
    for (const BatchReport::Stacking::Column& column : stacking.missing) {
        missing.append(QJsonObject { { QStringLiteral("stackedColumn"), column.stackedColumn },
            { QStringLiteral("stackedHeader"), column.stackedHeader } });
    }
    sheet.insert(QStringLiteral("missingColumns"), missing);
}

// Only a count of exactly 1 takes the singular: 1 gives "1 sheet", 0 gives "0 sheets".
QString plural(qsizetype count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

// The list is taken by value, so its strings can be moved into the entries. The order must stay as
// given, since entry 0 is the workbook that all other methods call position 1.
BatchReport::BatchReport(QStringList paths)
{
    for (QString& path : paths)
        m_inputs.append(Input { std::move(path), {}, {}, {}, false });
}

// Kinds with fixed wording return at once. The others carry text from elsewhere and break out of
// the switch, to have their ending and first letter adjusted below.
QString BatchReport::withoutPath(const Failure& failure, const QString& path)
{
    QString text;
    // The reader's failures are worded here, to follow the path that leads the line.
    switch (failure.kind()) {
    case Failure::Kind::WorkbookNotFound:
        return QStringLiteral("does not exist");
    case Failure::Kind::WorkbookIsFolder:
        return QStringLiteral("is a folder, not a workbook");
    case Failure::Kind::WorkbookEmpty:
        return QStringLiteral("is empty: it is not a workbook");
    case Failure::Kind::WorkbookDamaged:
        return QStringLiteral("cannot be read (damaged, protected by a password, or not a workbook)");
    case Failure::Kind::WorkbookProtected:
        return QStringLiteral("cannot be read: it is protected by a password");
    case Failure::Kind::NotAWorkbook:
        return QStringLiteral("is not a workbook");
    case Failure::Kind::WorkbookUnreadable:
        text = (QStringLiteral("cannot be read: ") + failure.reason()).trimmed();
        break;
    case Failure::Kind::WorkbookRefused:
        text = (QStringLiteral("cannot be opened: ") + failure.reason()).trimmed();
        break;
    case Failure::Kind::Other:
        // The line leads with the path: a failure that names that file is said without it.
        text = (failure.names(path) ? failure.withoutFile() : failure.description()).trimmed();
        // Taking the file name out of a message can leave its separator behind: "Cannot open: "
        // would otherwise end in a dangling colon.
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        break;
    }
    // One closing full stop is dropped, but an ellipsis stays: "Disk full." becomes "Disk full",
    // while "Loading..." is unchanged.
    if (text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1String("..")))
        text.chop(1);
    // A message goes on after the path in lower case, as command-line tools' do; names stay as they are.
    static const QStringList names { QStringLiteral("Calc"), QStringLiteral("Excel"),
        QStringLiteral("LibreOffice"), QStringLiteral("OpenOffice") };
    const QString firstWord = text.section(QLatin1Char(' '), 0, 0);
    // A second capital marks an abbreviation, which keeps its case: "Cannot open" becomes "cannot
    // open", "URL not found" stays. The size is tested first because a one-letter text has no
    // second character to look at.
    if (!text.isEmpty() && text[0].isUpper() && (text.size() < 2 || !text[1].isUpper())
        && !names.contains(firstWord))
        text[0] = text[0].toLower();
    return text;
}

// Finds the worksheet's entry or creates it. A new entry starts as Failed, so a worksheet that is
// only ever mentioned in a problem counts as failed until another call says otherwise. An empty
// name never wipes out one learned earlier. The position is not checked here and must be between 1
// and the number of workbooks.
BatchReport::Sheet& BatchReport::sheet(int position, int worksheet, const QString& name)
{
    Sheet& entry = m_inputs[position - 1].sheets[worksheet];
    if (!name.isEmpty())
        entry.name = name;
    return entry;
}

QString BatchReport::problem(
    int position, int worksheet, const QString& worksheetName, const Failure& failure, const QString& where)
{
    // With no workbook to lead the line, the failure keeps its full description and goes to the
    // run-wide messages.
    if (position < 1 || position > m_inputs.size()) {
        const QString& description = failure.description();
        message(description);
        return m_messages.last() == description ? description : QString();
    }
    Input& input = m_inputs[position - 1];
    const QString what = withoutPath(failure, input.path);
    QString shownWorksheet;
    if (worksheet > 0) {
        // The lookup uses value(), which adds nothing to the map. A name recorded by an earlier
        // call stands in for a missing one, and "worksheet 3" is the last resort.
        const QString name
            = worksheetName.isEmpty() ? m_inputs[position - 1].sheets.value(worksheet).name : worksheetName;
        shownWorksheet = name.isEmpty() ? QStringLiteral("worksheet %1").arg(worksheet) : name;
        // Called for its side effect: it makes sure the worksheet has an entry, so the problem
        // shows in the counts. The state of an existing entry is not touched.
        sheet(position, worksheet, name);
    }
    if (worksheet == 0)
        input.workbookProblem = true;
    // The same problem met again (the workbook merged again in a new office) is said once.
    const bool ownWords = failure.kind() == Failure::Kind::Other;
    // For a kind with its own wording, kind and reason are enough to recognise a repeat. Kind
    // Other covers unrelated failures, so its text has to be compared as well.
    Recorded recorded { worksheet, shownWorksheet, failure.kind(), failure.reason(),
        !ownWords                       ? QString()
            : failure.names(input.path) ? failure.withoutFile()
                                        : failure.description() };
    if (input.recorded.contains(recorded))
        return QString();
    input.recorded.append(std::move(recorded));
    const QString text = shownWorksheet.isEmpty() ? what : shownWorksheet + QStringLiteral(": ") + what;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the message is not
    // taken for a marker. The line returned below leaves out where it happened.
    input.reported.append(where.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, where));
    return QDir::toNativeSeparators(input.path) + QStringLiteral(": ") + text;
}

void BatchReport::message(const QString& text)
{
    if (!m_messages.contains(text))
        m_messages.append(text);
}

// Merged is final: when a workbook is gone through again, a worksheet already saved is not turned
// back into a skipped one.
void BatchReport::sheetSkipped(int position, int worksheet, const QString& name)
{
    Sheet& entry = sheet(position, worksheet, name);
    if (entry.state != Sheet::State::Merged)
        entry.state = Sheet::State::Skipped;
}

// A save overrides whatever state was recorded before, so a worksheet lost at first and saved
// later ends as Merged. A loss never overrides a save.
void BatchReport::sheetInDocument(
    int position, int worksheet, const QString& name, const QString& sheetName, const QString& output)
{
    Sheet& entry = sheet(position, worksheet, name);
    if (output.isEmpty()) {
        if (entry.state != Sheet::State::Merged)
            entry.state = Sheet::State::Failed;
        return;
    }
    entry.state = Sheet::State::Merged;
    entry.sheet = sheetName;
    entry.output = output;
}

void BatchReport::sheetUnsaved(
    int position, int worksheet, const QString& name, const QString& sheetName, const QString& output)
{
    Sheet& entry = sheet(position, worksheet, name);
    if (entry.state == Sheet::State::Merged)
        return;
    entry.state = Sheet::State::Unsaved;
    entry.sheet = sheetName;
    entry.output = output;
}

// The first failure recorded for an output is kept and later ones are dropped, so the summary
// counts outputs that failed and not attempts.
void BatchReport::saveFailed(const QString& output, BatchOutput::WriteProblem problem, const QString& text)
{
    for (const FailedSave& save : std::as_const(m_failedSaves)) {
        if (save.output == output)
            return;
    }
    m_failedSaves.append(FailedSave { output, problem, text });
}

void BatchReport::excluded(const QString& path, BatchOutput::OwnFile file)
{
    m_excluded.append({ path, file });
}

void BatchReport::sheetRows(int position, int worksheet, const QString& name, int rows)
{
    sheet(position, worksheet, name).rows = rows;
}

void BatchReport::sheetStacking(int position, int worksheet, const QString& name, Stacking stacking)
{
    sheet(position, worksheet, name).stacking = std::move(stacking);
}

void BatchReport::outputSaved(const QString& path)
{
    if (!m_outputs.contains(path))
        m_outputs.append(path);
}

void BatchReport::contentsSheet(const QString& output, const QString& sheet, int lines)
{
    m_contentsListed = true;
    m_contents.append(ContentsSheet { output, sheet, lines });
}

// Skipped worksheets count for neither side. One merged and one failed worksheet give Partial; one
// merged and one skipped give Merged. A workbook with no worksheets recorded is Skipped, or Failed
// if it had a problem of its own.
BatchReport::Status BatchReport::status(int position) const
{
    const Input& input = m_inputs[position - 1];
    int merged = 0;
    int failed = 0;
    for (const Sheet& entry : input.sheets) {
        // The workbook was read and merged; its document's save failed, and counts on its own.
        merged += entry.state == Sheet::State::Merged || entry.state == Sheet::State::Unsaved ? 1 : 0;
        failed += entry.state == Sheet::State::Failed ? 1 : 0;
    }
    // A problem of the workbook itself (it could not be read, or was left out) counts as a failure, one
    // of a merged worksheet (a name Calc refused) does not.
    const bool workbookFailed = input.workbookProblem;
    if (merged == 0)
        return failed == 0 && !workbookFailed ? Status::Skipped : Status::Failed;
    return failed == 0 && !workbookFailed ? Status::Merged : Status::Partial;
}

// A Partial workbook counts both as merged and as failed, so the two numbers can add up to more
// than the total: with three Merged, one Partial and one Failed, the line says "from 4 of 5
// workbooks" and "2 workbooks failed".
QString BatchReport::summary() const
{
    int sheets = 0;
    int merged = 0;
    int failed = 0;
    for (int position = 1; position <= m_inputs.size(); ++position) {
        for (const Sheet& entry : m_inputs[position - 1].sheets)
            sheets += entry.state == Sheet::State::Merged || entry.state == Sheet::State::Unsaved ? 1 : 0;
        const Status status = this->status(position);
        merged += status == Status::Merged || status == Status::Partial ? 1 : 0;
        failed += status == Status::Failed || status == Status::Partial ? 1 : 0;
    }
    QStringList outputs;
    for (const QString& output : m_outputs)
        outputs << QDir::toNativeSeparators(output);
    // The output paths are filled in last, because arg() would treat a "%1" in a file name as a
    // marker if another call followed.
    QString text
        = QStringLiteral("%1 merged from %2 of %3 into %4")
              .arg(plural(sheets, "sheet", "sheets"))
              .arg(merged)
              .arg(plural(m_inputs.size(), "workbook", "workbooks"))
              .arg(outputs.isEmpty() ? QStringLiteral("nothing saved") : outputs.join(QStringLiteral(", ")));
    if (outputs.isEmpty())
        text.replace(QStringLiteral(" into nothing saved"), QStringLiteral(", nothing saved"));
    if (failed > 0)
        text += QStringLiteral("; %1 failed").arg(plural(failed, "workbook", "workbooks"));
    if (!m_failedSaves.isEmpty())
        text += QStringLiteral("; %1 failed").arg(plural(m_failedSaves.size(), "save", "saves"));
    return text;
}

// The sheets come out in worksheet order, whatever order they were recorded in, because the map is
// sorted by position. Paths are written as recorded, not with native separators as in the summary.
QByteArray BatchReport::json(int exitStatus) const
{
    QJsonArray inputs;
    for (int position = 1; position <= m_inputs.size(); ++position) {
        const Input& input = m_inputs[position - 1];
        QJsonArray sheets;
        for (const Sheet& entry : input.sheets) {
            QJsonObject sheet { { QStringLiteral("worksheet"), entry.name } };
            switch (entry.state) {
            case Sheet::State::Merged:
                sheet.insert(QStringLiteral("status"), QStringLiteral("merged"));
                sheet.insert(QStringLiteral("sheet"), entry.sheet);
                sheet.insert(QStringLiteral("output"), entry.output);
                // Zero rows is a real result and is written; only the unset value -1 is left out.
                if (entry.rows >= 0)
                    sheet.insert(QStringLiteral("rows"), entry.rows);
                if (entry.stacking)
                    insertStacking(sheet, *entry.stacking);
                break;
            case Sheet::State::Skipped:
                sheet.insert(QStringLiteral("status"), QStringLiteral("skipped"));
                break;
            case Sheet::State::Failed:
                sheet.insert(QStringLiteral("status"), QStringLiteral("failed"));
                break;
            case Sheet::State::Unsaved:
                sheet.insert(QStringLiteral("status"), QStringLiteral("unsaved"));
                sheet.insert(QStringLiteral("sheet"), entry.sheet);
                sheet.insert(QStringLiteral("output"), entry.output);
                break;
            }
            sheets.append(sheet);
        }
        inputs.append(QJsonObject {
            { QStringLiteral("path"), input.path },
            { QStringLiteral("status"), statusName(status(position)) },
            { QStringLiteral("sheets"), sheets },
            { QStringLiteral("messages"), QJsonArray::fromStringList(input.reported) },
        });
    }
    QJsonArray unsaved;
    for (const FailedSave& save : m_failedSaves) {
        unsaved.append(QJsonObject { { QStringLiteral("output"), save.output },
            { QStringLiteral("problem"), BatchOutput::problemName(save.problem) },
            { QStringLiteral("message"), save.message } });
    }
    QJsonArray excluded;
    for (const auto& [path, file] : m_excluded) {
        excluded.append(QJsonObject { { QStringLiteral("path"), path },
            { QStringLiteral("reason"), BatchOutput::OwnFiles::name(file) } });
    }
    QJsonObject report {
        { QStringLiteral("outputs"), QJsonArray::fromStringList(m_outputs) },
        { QStringLiteral("exit"), exitStatus },
        { QStringLiteral("messages"), QJsonArray::fromStringList(m_messages) },
        { QStringLiteral("inputs"), inputs },
    };
    // The flag, not the list, decides: when contents sheets were asked for and none was saved, the
    // report has an empty array, which differs from having no key.
    if (m_contentsListed) {
        QJsonArray contents;
        for (const ContentsSheet& entry : m_contents)
            contents.append(QJsonObject { { QStringLiteral("output"), entry.output },
                { QStringLiteral("sheet"), entry.sheet }, { QStringLiteral("lines"), entry.lines } });
        report.insert(QStringLiteral("contents"), contents);
    }
    // Only where there is something to say, as a report without them was before.
    if (!unsaved.isEmpty())
        report.insert(QStringLiteral("unsaved"), unsaved);
    if (!excluded.isEmpty())
        report.insert(QStringLiteral("excluded"), excluded);
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}
