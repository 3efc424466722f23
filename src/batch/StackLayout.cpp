/*
 * Plans a stacked output as plain index lists, without touching a document. columns() maps every
 * input column to an output column, and limitColumns() trims that same result in place, so
 * lacking() and shared() answer for the layout before or after the cut depending on when they are
 * called. rows() splits the data rows over sheets independently of the columns. groupsByName() and
 * sheetNames() decide which inputs share sheets and what those sheets are called.
 */
#include "batch/StackLayout.h"

#include "import/SheetNaming.h"

#include <algorithm>
#include <QHash>

namespace StackLayout {

namespace {

const QString Source = QStringLiteral("Source");

QString key(const QString& name)
{
    // Inner white space still counts here, unlike in headerKey().
    return name.trimmed().toCaseFolded();
}

/// Headers match with runs of white space (no-break spaces too) taken as one.
QString headerKey(const QString& header)
{
    return header.simplified().toCaseFolded();
}

} // namespace

QString columnLetters(int column)
{
    QString letters;
    // Letters have no zero digit, hence the minus one in each round: column 27 starts at 28, gives
    // B, leaves 1, gives A, so "AB".
    for (int rest = column + 1; rest > 0; rest = (rest - 1) / 26)
        letters.prepend(QChar(u'A' + (rest - 1) % 26));
    return letters;
}

Columns columns(const QList<Input>& inputs)
{
    Columns result;
    result.names << Source;
    // Each header text's output columns, in the order made.
    QHash<QString, QList<int>> byText;
    byText[headerKey(Source)] << 0;
    for (const Input& input : inputs) {
        QList<ColumnRun> runs;
        // Counted afresh for each input: headers ID, ID take outputs 1 and 2, and the next input's
        // single ID goes back to output 1.
        QHash<QString, int> met;
        const qsizetype width = std::max(input.headers.size(), input.dataColumns.size());
        for (int column = 0; column < width; ++column) {
            QString header = column < input.headers.size() ? input.headers[column].trimmed() : QString();
            if (header.isEmpty()) {
                if (column >= input.dataColumns.size() || !input.dataColumns[column])
                    continue;
                // The made-up name is matched like a real header, so unnamed data in column C of
                // two inputs shares one output column.
                header = QStringLiteral("Column ") + columnLetters(column);
            }
            const QString text = headerKey(header);
            QList<int>& outputs = byText[text];
            // The program's own Source column is the first of its text, so an input's "Source" is the second.
            const int nth = met[text]++ + (text == headerKey(Source) ? 1 : 0);
            // One append is enough, since each earlier column of this text in the input already
            // made sure of its own output.
            if (nth >= outputs.size()) {
                outputs << static_cast<int>(result.names.size());
                result.names << (text == headerKey(Source) ? QStringLiteral("%1 %2").arg(Source).arg(nth + 1)
                                                           : header);
            }
            const int output = outputs[nth];
            // Both sides must continue the run: inputs 0, 1, 2 going to outputs 1, 2, 5 give one
            // run of two columns and one of a single column.
            if (!runs.isEmpty() && runs.last().input + runs.last().count == column
                && runs.last().output + runs.last().count == output)
                ++runs.last().count;
            else
                runs << ColumnRun { column, output, 1 };
        }
        result.runs << runs;
    }
    return result;
}

QList<int> lacking(const Columns& columns, int input)
{
    QList<bool> filled(columns.names.size(), false);
    for (const ColumnRun& run : columns.runs[input]) {
        for (int output = run.output; output < run.output + run.count; ++output)
            filled[output] = true;
    }
    QList<int> result;
    for (int output = 1; output < filled.size(); ++output) {
        if (!filled[output])
            result << output;
    }
    return result;
}

int shared(const Columns& columns, int input)
{
    // An input never sends two of its columns to the same output, so a count above 1 means another
    // input fills it too.
    QList<int> fillers(columns.names.size(), 0);
    for (const QList<ColumnRun>& runs : columns.runs) {
        for (const ColumnRun& run : runs) {
            for (int output = run.output; output < run.output + run.count; ++output)
                ++fillers[output];
        }
    }
    int count = 0;
    for (const ColumnRun& run : columns.runs[input]) {
        for (int output = run.output; output < run.output + run.count; ++output)
            count += fillers[output] > 1 ? 1 : 0;
    }
    return count;
}

QStringList limitColumns(Columns& columns, int limit)
{
    if (columns.names.size() <= limit)
        return {};
    const QStringList cut = columns.names.mid(limit);
    columns.names.resize(limit);
    for (QList<ColumnRun>& runs : columns.runs) {
        QList<ColumnRun> kept;
        for (ColumnRun run : std::as_const(runs)) {
            // With limit 5, a run of 4 from output 3 shrinks to 2; one from output 6 gets -1 and
            // is dropped.
            run.count = std::min(run.count, limit - run.output);
            if (run.count > 0)
                kept << run;
        }
        runs = kept;
    }
    return cut;
}

QList<RowBlock> rows(const QList<int>& dataRows, int rowLimit)
{
    QList<RowBlock> blocks;
    int sheet = 0;
    int row = 1;
    for (int input = 0; input < dataRows.size(); ++input) {
        int done = 0;
        while (done < dataRows[input]) {
            // A new sheet is begun only when a row is waiting, so no sheet stays empty at the end.
            // With rowLimit 5, inputs of 3 and 4 rows give 3 rows at row 1, 1 at row 4, then 3 on
            // sheet 1. rowLimit must be at least 2, or no block could hold a row and the loop
            // would not end.
            if (row >= rowLimit) {
                ++sheet;
                row = 1;
            }
            const int count = std::min(dataRows[input] - done, rowLimit - row);
            blocks << RowBlock { input, sheet, row, done, count };
            done += count;
            row += count;
        }
    }
    return blocks;
}

QString sheetName(int sheet)
{
    return sheetNames({ { QStringLiteral("Stacked"), sheet + 1 } }).constLast();
}

QList<Group> groupsByName(const QStringList& worksheetNames)
{
    QList<Group> groups;
    QHash<QString, qsizetype> byKey;
    for (int input = 0; input < worksheetNames.size(); ++input) {
        const QString& name = worksheetNames[input];
        const QString text = key(name);
        const auto found = byKey.constFind(text);
        if (found != byKey.cend()) {
            groups[*found].inputs << input;
            continue;
        }
        // The size before the append is the new group's index.
        byKey.insert(text, groups.size());
        groups << Group { name.trimmed().isEmpty() ? name : name.trimmed(), { input } };
    }
    return groups;
}

QStringList sheetNames(const QList<std::pair<QString, int>>& groupSheets)
{
    QStringList names;
    const auto take = [&](const QString& name) {
        if (std::any_of(names.cbegin(), names.cend(),
                [&](const QString& taken) { return SheetNaming::SameOfficeName(taken, name); }))
            return false;
        names << name;
        return true;
    };
    for (const auto& [name, sheets] : groupSheets) {
        int number = 1;
        for (int sheet = 0; sheet < sheets; ++sheet) {
            // Numbering goes on within the group: "A" with two sheets takes A and A2, so a
            // following group "A2" becomes "A22".
            if (sheet == 0 && take(name))
                continue;
            while (!take(name + QString::number(++number))) { }
        }
    }
    return names;
}

} // namespace StackLayout
