/*
 * Turns the batch program's arguments into a BatchOptions and builds the help from the same table.
 * The table holds, per option, its spelling, how its value is written, a function that stores the
 * value, its help texts and its rules; reading, the checks between options, the help and the list
 * of names all walk it. Parsing looks for --help and --version first, then reads the arguments
 * from left to right, then checks combinations and the paths named. The first thing refused ends
 * it with a UsageError, so the caller gets a complete set of options or none.
 */
#include "batch/BatchOptions.h"

#include "base/AppConfig.h"
#include "import/DocumentFormats.h"
#include "import/HeaderRow.h"
#include "import/ImportRun.h"
#include "import/OfficePool.h"
#include "import/PoolLimits.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <unistd.h>

namespace {

// The options the checks after parsing name in their messages.
const QString Output = QStringLiteral("--output");
const QString Report = QStringLiteral("--report");

/// How an option is written: alone, with a value that may be the next argument, or with a value that only
/// "--name=VALUE" gives.
enum class Kind
{
    // Giving it a value is refused: "--quiet=1" is an error, not another way to write "--quiet".
    Flag,
    // "--output=a.ods" and "--output a.ods" mean the same. The next argument is taken as it
    // stands, so "--output --stack" makes "--stack" the file name.
    Value,
    // "--stack by-name" is therefore a bare --stack followed by a path called "by-name".
    OptionalValue,
    /// --help and --version: found anywhere before "--", and then nothing else counts.
    WholeLine
};

/// One line of --help: how the option is written and what it does, wrapped as shown.
struct HelpEntry
{
    // Up to 26 characters fit the column that usage() leaves for it; a longer one is not cut but
    // pushes its first line of text to the right.
    QString syntax;
    // Lines are parted by a line break with none at the end: usage() indents the continuation
    // lines and adds the last break itself.
    QString text;
};

/// What the checks allow beyond an option given once, and forbid.
enum Rule : unsigned
{
    // The values are single bits, so an option can carry several at once. With none set, an option
    // is given at most once, goes with or without --stack, and is refused beside --stop-office.
    Repeatable = 1,
    /// No meaning with --stack, which makes one sheet.
    NotWithStack = 2,
    /// Allowed with --stop-office, which merges nothing.
    WithStopOffice = 4,
    /// A meaning with --stack only.
    OnlyWithStack = 8
};

// One row of the table. The function that takes the value is a plain pointer, so the lambdas in
// the table capture nothing and work on their arguments alone.
struct Option
{
    // With its leading dashes and without a value: readArguments() compares it with the part of
    // the argument before the first "=".
    QString name;
    // readArguments() keeps to this before it calls take: a Value option arrives with a value and
    // a Flag without one. The functions in the table rely on it when they dereference the value
    // untested.
    Kind kind;
    /// Takes the option into the options: the value as given, none for a flag or a value left out.
    /// Throws UsageError for a value it refuses.
    void (*take)(BatchOptions& options, const std::optional<QString>& value);
    // An option whose values are explained one by one has an entry for each: --naming has three,
    // --quiet one.
    QList<HelpEntry> help;
    unsigned rules = 0;
};

/// The value when it is digits only (no sign, no space) that fit an int; nothing otherwise.
std::optional<int> wholeNumber(const QString& value)
{
    // Needed beside toInt(), which also accepts a sign and white space around the number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool number = false;
    const int result = value.toInt(&number);
    // Each test catches what the other lets through: "+5" converts but is not digits alone, while
    // "99999999999" is digits alone but does not fit an int.
    if (!number || !digits.match(value).hasMatch())
        return std::nullopt;
    return result;
}

/// The value's place among the words; a UsageError listing them when it is none of them.
qsizetype choice(const QString& name, const QString& value, const QStringList& words)
{
    // The comparison is exact, letter case included: "Sheet" is not "sheet". Callers turn the
    // place into a meaning, so the order of their words matters.
    const qsizetype index = words.indexOf(value);
    if (index < 0) {
        // The words sheet, file-sheet and original are listed as "sheet, file-sheet or original".
        // The list needs at least two words; a single one would read " or sheet".
        const QString listed = words.mid(0, words.size() - 1).join(QStringLiteral(", "))
            + QStringLiteral(" or ") + words.last();
        // One arg() call with all three texts fills the markers in a single pass, so a value that
        // itself holds "%1" is shown as it was typed.
        throw UsageError(QStringLiteral("%1 is %2, not \"%3\"").arg(name, listed, value));
    }
    return index;
}

// The expression is anchored at both ends, so the whole name has to match: "Data*" takes "data 2"
// but not "My Data".
QRegularExpression sheetPattern(const QString& glob)
{
    return QRegularExpression(
        QRegularExpression::wildcardToRegularExpression(glob), QRegularExpression::CaseInsensitiveOption);
}

/// Every option, in the order --help lists them.
const QList<Option>& optionTable()
{
    // Built on the first call and never changed afterwards, so pointers to its rows stay valid
    // while the program runs; readArguments() and parse() keep such pointers.
    static const QList<Option> table {
        { Output, Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) { o.output = *value; },
            {
                { QStringLiteral("--output=FILE"),
                    QStringLiteral("save the merged document as FILE; the format follows its\n"
                                   "extension: .ods, .xlsx or .xls; with --stack also .csv or\n"
                                   ".tsv (see below). Further documents (see\n"
                                   "--sheets-per-document) are saved as FILE-2, FILE-3... before\n"
                                   "the extension. An existing file is replaced only once the new\n"
                                   "one has been written completely.") },
            } },
        { QStringLiteral("--naming"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                // In the same order as the words below: "file-sheet" is at place 1 and so picks
                // FileAndSheet. A word added to one list needs its partner at the same place in
                // the other.
                static const NamingOption namings[]
                    = { NamingOption::SheetName, NamingOption::FileAndSheet, NamingOption::Original };
                o.naming = namings[choice(QStringLiteral("--naming"), *value,
                    { QStringLiteral("sheet"), QStringLiteral("file-sheet"), QStringLiteral("original") })];
            },
            {
                { QStringLiteral("--naming=sheet"),
                    QStringLiteral("name each sheet after its worksheet (the default), keeping\n"
                                   "only letters A-Z and a-z, digits and spaces; a name already\n"
                                   "taken gets a number: Data, Data2, Data3...") },
                { QStringLiteral("--naming=file-sheet"),
                    QStringLiteral("name each sheet \"<file name> - <worksheet name>\", kept to\n"
                                   "the same characters") },
                { QStringLiteral("--naming=original"),
                    QStringLiteral("name each sheet after its worksheet as it is, in any script:\n"
                                   "only the characters a sheet name cannot hold ([ ] * ? : / \\\n"
                                   "and an apostrophe at either end) become \"_\"; a name already\n"
                                   "taken, case ignored (\"DATA\" after \"Data\"), gets a number\n"
                                   "as above: \"Café & Co\", \"Q1_Q2\" (from \"Q1/Q2\").\n"
                                   "In .xlsx and .xls a name longer than 31 characters is cut") },
            },
            NotWithStack },
        { QStringLiteral("--order"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                // "given" is at place 0 and stores true, "window" at place 1 stores false; any
                // other word throws before anything is stored.
                o.givenOrder = choice(QStringLiteral("--order"), *value,
                                   { QStringLiteral("given"), QStringLiteral("window") })
                    == 0;
            },
            {
                { QStringLiteral("--order=given"),
                    QStringLiteral("the workbooks in the order given, each one's worksheets in\n"
                                   "their own order: the first sheet is the first workbook's\n"
                                   "first worksheet (the default)") },
                { QStringLiteral("--order=window"),
                    QStringLiteral("as the window does: each new sheet is put in front, so the\n"
                                   "last workbook's sheets come first") },
            } },
        { QStringLiteral("--sheets"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                // Refused while the line is read: an expression that is not valid would match no
                // name later in takesSheet(), and the merge would leave out worksheets without a
                // word about the pattern.
                if (value->isEmpty() || !sheetPattern(*value).isValid())
                    throw UsageError(
                        QStringLiteral("--sheets is a worksheet name pattern such as 'Data*', not \"%1\"")
                            .arg(*value));
                // Patterns add up: with "--sheets=Jan* --sheets=Feb*" a worksheet is taken when
                // either one matches.
                o.sheets << *value;
            },
            {
                { QStringLiteral("--sheets=GLOB"),
                    QStringLiteral("take only the worksheets whose names match GLOB (* and ?,\n"
                                   "case ignored); may be given more than once") },
            },
            Repeatable },
        { QStringLiteral("--skip-hidden"), Kind::Flag,
            [](BatchOptions& o, const std::optional<QString>&) { o.skipHidden = true; },
            {
                { QStringLiteral("--skip-hidden"),
                    QStringLiteral("leave out worksheets hidden in their workbook") },
            } },
        { QStringLiteral("--skip-empty"), Kind::Flag,
            [](BatchOptions& o, const std::optional<QString>&) { o.skipEmpty = true; },
            {
                { QStringLiteral("--skip-empty"),
                    QStringLiteral("leave out worksheets with no content, comment or drawing") },
            } },
        { Report, Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) { o.report = *value; },
            {
                { QStringLiteral("--report=FILE"),
                    QStringLiteral("write what became of every workbook and worksheet to FILE as\n"
                                   "JSON (see the manual page)") },
            } },
        { QStringLiteral("--pattern"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                if (value->isEmpty() || value->contains(QLatin1Char('/')))
                    throw UsageError(
                        QStringLiteral("--pattern is a file name pattern such as '*.xl*', not \"%1\"")
                            .arg(*value));
                o.pattern = *value;
            },
            {
                { QStringLiteral("--pattern=GLOB"),
                    QStringLiteral("in folders, take only the files matching GLOB, for example\n"
                                   "'*.xl*' (* any run of characters, ? one character, case\n"
                                   "ignored); files given by name are always taken") },
            } },
        { QStringLiteral("--sheets-per-document"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                bool number = false;
                // A value that is no number, or too large for an int, leaves the flag false and is
                // refused by the test below together with numbers out of range.
                const int limit = value->toInt(&number);
                // A new document starts with a sheet of its own: a limit of 1 would leave no room at all.
                if (!number || limit < 2 || limit > DocumentFormats::OfficeSheetMaximum) {
                    throw UsageError(
                        QStringLiteral("--sheets-per-document is a number from 2 to %1, not \"%2\"")
                            .arg(DocumentFormats::OfficeSheetMaximum)
                            .arg(*value));
                }
                // This lower limit of 2 is not the last word: with --contents, checkContents()
                // asks for at least 3 once the whole line has been read.
                o.sheetsPerDocument = limit;
            },
            {
                { QStringLiteral("--sheets-per-document=N"),
                    QStringLiteral("continue in a new document once a document has N sheets,\n"
                                   "counting the blank sheet a new document starts with, which\n"
                                   "is removed at the end (default %1, at most %2)")
                        .arg(ImportRun::DefaultSheetLimit)
                        .arg(DocumentFormats::OfficeSheetMaximum) },
            },
            NotWithStack },
        { QStringLiteral("--stack"), Kind::OptionalValue,
            [](BatchOptions& o, const std::optional<QString>& value) {
                o.stack = true;
                // "all" is at place 0 and stores false, "by-name" at place 1 stores true. A bare
                // --stack leaves stackByName at its initial value.
                if (value)
                    o.stackByName = choice(QStringLiteral("--stack"), *value,
                                        { QStringLiteral("all"), QStringLiteral("by-name") })
                        == 1;
            },
            {
                { QStringLiteral("--stack"),
                    QStringLiteral("put every worksheet's rows into one sheet, \"Stacked\", under\n"
                                   "one header row: \"Source\" (\"<file name> - <worksheet name>\")\n"
                                   "and every column header in the order first met; columns are\n"
                                   "matched by header text (trimmed, runs of white space as one,\n"
                                   "case ignored). A sheet that is full continues in \"Stacked2\".\n"
                                   "Not with --naming or --sheets-per-document. --stack=all is\n"
                                   "the same") },
                { QStringLiteral("--stack=by-name"),
                    QStringLiteral("stack the worksheets of one name (trimmed, case ignored)\n"
                                   "into a sheet of that name, as --stack does: one sheet per\n"
                                   "name, in the order the names are first met, named as first\n"
                                   "spelt. Jan.xlsx and Feb.xlsx, each with \"Sales\" and\n"
                                   "\"Costs\", give \"Sales\" (rows of \"Jan - Sales\", then\n"
                                   "\"Feb - Sales\") and \"Costs\"") },
            } },
        { QStringLiteral("--header-row"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                if (*value == QLatin1String("auto")) {
                    // No row number stands for the search. The word has to be spelt exactly so:
                    // "Auto" goes on to the number test and is refused there.
                    o.headerRow.reset();
                    return;
                }
                const std::optional<int> row = wholeNumber(*value);
                // The limit of a default Format, not of the output's own: options come in any
                // order, so --output may not have been read yet.
                const int rows = DocumentFormats::Format().rowLimit;
                // The missing value is tested first, since the two comparisons dereference it.
                if (!row || *row < 1 || *row > rows)
                    throw UsageError(QStringLiteral("--header-row is auto or a row from 1 to %1, not \"%2\"")
                                         .arg(rows)
                                         .arg(*value));
                // Rows count from 1 on the command line and from 0 in the options: --header-row=4
                // stores 3.
                o.headerRow = *row - 1;
            },
            {
                { QStringLiteral("--header-row=auto"),
                    QStringLiteral("with --stack, find each worksheet's header row (the\n"
                                   "default): the first of its first %1 rows that holds text and\n"
                                   "fills at least half as many cells as the fullest of them, and\n"
                                   "at least two (one where none fills more). Titles, notes and\n"
                                   "empty rows above it are not stacked; the report lists them. A\n"
                                   "worksheet with no such row is stacked from its first row, which\n"
                                   "is its header, and a line says so")
                        .arg(HeaderRow::ScanRows) },
                { QStringLiteral("--header-row=N"),
                    QStringLiteral("take row N of every worksheet as its header, for example\n"
                                   "--stack --header-row=4 --output=all.csv Jan.xlsx Feb.xlsx") },
            },
            OnlyWithStack },
        { QStringLiteral("--contents"), Kind::Flag,
            [](BatchOptions& o, const std::optional<QString>&) { o.contents = true; },
            {
                { QStringLiteral("--contents"),
                    QStringLiteral("start every document with a sheet \"Contents\": a line per\n"
                                   "sheet with a link to it, the workbook it came from (relative\n"
                                   "to the folder given, or as given), the worksheet, and its\n"
                                   "rows and columns; with --stack a line per worksheet with the\n"
                                   "rows it fills in its stacked sheet. It is a sheet of the\n"
                                   "document: it counts towards --sheets-per-document, and a\n"
                                   "worksheet named Contents is numbered. Not with .csv or .tsv.\n"
                                   "Example: --contents --output=all.xlsx reports/") },
            } },
        { QStringLiteral("--keep-office"), Kind::OptionalValue,
            [](BatchOptions& o, const std::optional<QString>& value) {
                // Stored before the value is looked at, so a bare --keep-office is complete with
                // the default number of seconds.
                o.keepOffice = BatchOptions::DefaultKeepSeconds;
                if (!value)
                    return;
                const std::optional<int> seconds = wholeNumber(*value);
                // Zero passes, as there is no lower limit beyond the digits; "-5" and "1.5" are
                // refused because of the sign and the point.
                if (!seconds)
                    throw UsageError(
                        QStringLiteral("--keep-office is a whole number of seconds, not \"%1\"").arg(*value));
                o.keepOffice = *seconds;
            },
            {
                { QStringLiteral("--keep-office[=SECONDS]"),
                    QStringLiteral("leave the office running after the merge, idle, for SECONDS\n"
                                   "(default %1), so that the next run need not start one; a\n"
                                   "run that finds it uses it, and ends it at its own end\n"
                                   "unless it is given --keep-office too. With --jobs every\n"
                                   "office of the merge is kept")
                        .arg(BatchOptions::DefaultKeepSeconds) },
            } },
        { QStringLiteral("--jobs"), Kind::Value,
            [](BatchOptions& o, const std::optional<QString>& value) {
                const std::optional<int> jobs = wholeNumber(*value);
                // A number given by the user may go up to MostOffices; MostDefaultOffices, quoted
                // in the help below, concerns the number chosen when the option is left out.
                if (!jobs || *jobs < 1 || *jobs > PoolLimits::MostOffices)
                    throw UsageError(QStringLiteral("--jobs is a number from 1 to %1, not \"%2\"")
                                         .arg(PoolLimits::MostOffices)
                                         .arg(*value));
                o.jobs = *jobs;
            },
            {
                { QStringLiteral("--jobs=N"),
                    QStringLiteral("merge with N offices at once: the others each read a part of\n"
                                   "the workbooks (in the order they are taken) ahead, and the\n"
                                   "merging office takes their worksheets from what they read;\n"
                                   "the document saved is the same. Each office holds up to about\n"
                                   "1 GB. The default is one office per core, as many as the\n"
                                   "free memory holds, at most %1, each with at least %2\n"
                                   "workbooks (%3 where the cores outnumber the offices twice);\n"
                                   "--jobs=1 merges with one office")
                        .arg(PoolLimits::MostDefaultOffices)
                        .arg(OfficePool::MinChosenSlice)
                        .arg(OfficePool::MinChosenSlice / 2) },
            } },
        { QStringLiteral("--stop-office"), Kind::Flag,
            [](BatchOptions& o, const std::optional<QString>&) { o.stopOffice = true; },
            {
                { QStringLiteral("--stop-office"),
                    QStringLiteral("end the office a run kept, at once, and exit") },
            },
            WithStopOffice },
        { QStringLiteral("--quiet"), Kind::Flag,
            [](BatchOptions& o, const std::optional<QString>&) { o.quiet = true; },
            {
                { QStringLiteral("--quiet"),
                    QStringLiteral("show no progress and no summary (failures are always shown)") },
            },
            WithStopOffice },
        { QStringLiteral("--help"), Kind::WholeLine,
            [](BatchOptions& o, const std::optional<QString>&) { o.help = true; },
            {
                { QStringLiteral("--help"), QStringLiteral("show this help and exit") },
            } },
        { QStringLiteral("--version"), Kind::WholeLine,
            [](BatchOptions& o, const std::optional<QString>&) { o.version = true; },
            {
                { QStringLiteral("--version"), QStringLiteral("show the version and exit") },
            } },
    };
    return table;
}

/// The option of that name that is parsed where it stands; null for none.
const Option* optionNamed(const QString& name)
{
    for (const Option& option : optionTable()) {
        // --help and --version are passed over because wholeLineOption() has dealt with them by
        // now. It compares whole arguments, so "--help=x" gets past it and ends here as an unknown
        // option.
        if (option.name == name && option.kind != Kind::WholeLine)
            return &option;
    }
    return nullptr;
}

// Refuses a report path that cannot be written, before any workbook is opened. The order matters
// for the messages: the name, then the folder, then whatever already stands at that place, and
// last a clash with the output.
void checkReport(const QString& report, const QString& output)
{
    // A path that ends in "/" names a folder and leaves no file name to write to.
    if (report.isEmpty() || report.endsWith(QLatin1Char('/')))
        throw UsageError(QStringLiteral("--report needs a file name"));
    const QFileInfo file(report);
    // For a bare "report.json" this is the current folder, so a path without a folder goes through
    // the same tests.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        throw UsageError(QStringLiteral("the report's folder does not exist: %1").arg(folder.filePath()));
    // Creating a file in a folder takes both the right to write to it and the right to search it.
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        throw UsageError(QStringLiteral("cannot write to the report's folder: %1").arg(folder.filePath()));
    // Links are followed to their end: a link to a regular file may be replaced, while a folder or
    // a device under that name is refused.
    if (file.exists() && !QFileInfo(file.canonicalFilePath()).isFile())
        throw UsageError(QStringLiteral("the report exists and is not a regular file: %1").arg(report));
    // Absolute paths, not canonical ones: neither file need exist yet, and a canonical path is
    // empty for a file that does not. In the folder /work, "all.csv" and "/work/all.csv" are found
    // to be the same.
    if (file.absoluteFilePath() == QFileInfo(output).absoluteFilePath())
        throw UsageError(QStringLiteral("--report and --output name the same file: %1").arg(report));
}

// Refuses an output that cannot be saved, before the work of merging begins. It needs to know
// about --stack, which decides whether text is possible, so it runs once the whole line has been
// read.
void checkOutput(const QString& output, bool stack)
{
    if (output.isEmpty())
        throw UsageError(QStringLiteral("--output needs a file name"));
    const QFileInfo file(output);
    // The part after the last dot, in lower case: "all.2024.XLSX" gives "xlsx". A name without a
    // dot gives an empty text, which is in neither list and is refused below.
    const QString extension = file.suffix().toLower();
    // Tested before the extension, so that "reports/" is called a folder rather than a file with
    // the wrong ending.
    if (file.fileName().isEmpty() || output.endsWith(QLatin1Char('/')))
        throw UsageError(QStringLiteral("--output names a folder, not a file: %1").arg(output));
    // The messages below are put together from these same lists, so what they offer is what the
    // test accepts.
    const QStringList documents = DocumentFormats::mergeOutputExtensions();
    const QStringList texts = DocumentFormats::stackedTextExtensions();
    if (!documents.contains(extension) && !texts.contains(extension)) {
        // The first dot stands in the text and the separator brings the others: "ods" and "xlsx"
        // become ".ods, .xlsx".
        throw UsageError(QStringLiteral("cannot write \"%1\": the output must end in .%2")
                             .arg(output, (documents + texts).join(QStringLiteral(", ."))));
    }
    // Text holds one table: the sheets of a merge have nowhere to go.
    if (texts.contains(extension) && !stack) {
        throw UsageError(
            QStringLiteral("cannot write \"%1\": a .%2 file holds one table, so it takes --stack (or save "
                           "as .%3)")
                .arg(output, extension, documents.join(QStringLiteral(", ."))));
    }
    // For a bare "all.ods" this is the current folder.
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        throw UsageError(QStringLiteral("the output folder does not exist: %1").arg(folder.filePath()));
    // Told apart from a missing folder: with "notes.txt/all.ods", where notes.txt is a file, the
    // path exists but can hold nothing.
    if (!folder.isDir())
        throw UsageError(QStringLiteral("the output folder is not a folder: %1").arg(folder.filePath()));
    // The result is written under a temporary name beside the output and renamed.
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        throw UsageError(QStringLiteral("cannot write to the output folder: %1").arg(folder.filePath()));
    // A file that exists is no obstacle, as it is to be replaced. A folder called "all.ods", a
    // pipe or a device is one; a link counts as what it leads to.
    if (file.exists() && !QFileInfo(file.canonicalFilePath()).isFile())
        throw UsageError(QStringLiteral("the output exists and is not a regular file: %1").arg(output));
}

/// A contents sheet needs a document to be in, and room in it beside the sheet a new document starts with.
void checkContents(const BatchOptions& options)
{
    if (!options.contents)
        return;
    const QString extension = QFileInfo(options.output).suffix().toLower();
    // Reached with --stack alone, because checkOutput() has already refused a text output without
    // it.
    if (DocumentFormats::stackedTextExtensions().contains(extension)) {
        throw UsageError(
            QStringLiteral("--contents cannot be given with a .%1 output: text holds no sheets (save as .%2)")
                .arg(extension, DocumentFormats::mergeOutputExtensions().join(QStringLiteral(", ."))));
    }
    // The starting sheet and the contents sheet fill two places, so a limit of 2 would leave none
    // for a worksheet. With --stack the limit has been set to the maximum by now and this test
    // passes.
    if (options.sheetsPerDocument < 3)
        throw UsageError(QStringLiteral("--sheets-per-document is at least 3 with --contents"));
}

/// The options written before "--", or none when the line asks for what ends it at once (--help,
/// --version).
const Option* wholeLineOption(const QStringList& arguments)
{
    // What follows "--" is a path even when it reads "--help". Without a "--" the place is -1 and
    // all arguments are searched.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList beforePaths = arguments.mid(0, end < 0 ? arguments.size() : end);
    // The table's order decides, not the line's: with both options given, --help comes first and
    // wins. The search does not know about values either, so "--output --help" shows the help.
    for (const Option& option : optionTable()) {
        if (option.kind == Kind::WholeLine && beforePaths.contains(option.name))
            return &option;
    }
    return nullptr;
}

/// What the line names: each option taken into the options, the paths collected; the options met, in order.
QList<const Option*> readArguments(const QStringList& arguments, BatchOptions& options)
{
    // Names without their values, so "--naming=sheet --naming=original" counts as the same option
    // given twice.
    QSet<QString> seen;
    // parse() needs this list beside the options themselves: from the stored values alone,
    // "--naming=sheet" could not be told from the default.
    QList<const Option*> named;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a path, and so does an empty argument. After "--", names that begin
        // with a dash, such as "-old.xlsx", are paths too.
        if (onlyPaths || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.paths << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        // The first "=" alone parts name and value, so "--output=a=b.ods" names the file
        // "a=b.ods".
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        const Option* option = optionNamed(name);
        if (!option)
            throw UsageError(QStringLiteral("unknown option %1 (see --help)").arg(name));
        // Without this the last value would quietly win. --sheets is the one option that carries
        // Repeatable.
        if (seen.contains(name) && !(option->rules & Repeatable))
            throw UsageError(QStringLiteral("%1 is given more than once").arg(name));
        seen.insert(name);
        named << option;
        std::optional<QString> value;
        // "--report=" has a value, an empty one: it does not reach for the next argument, and the
        // option's own checks get to refuse it.
        if (equals >= 0)
            value = argument.mid(equals + 1);
        if (option->kind == Kind::Flag && value)
            throw UsageError(QStringLiteral("%1 takes no value").arg(name));
        // An optional value is never taken from the next argument, which is a path.
        if (option->kind == Kind::Value && !value) {
            // The option is the last argument, so there is nothing left to take.
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("%1 needs a value").arg(name));
            // Moving the index on keeps the value from being read again as a path or an option.
            value = arguments[++i];
        }
        // This may throw after earlier options were stored. Nothing half filled gets out, because
        // parse() holds the options in a local variable.
        option->take(options, value);
    }
    return named;
}

/// Ending a kept office merges nothing: only the options that may go with it, and no paths.
void checkStopOffice(const BatchOptions& options, const QList<const Option*>& named)
{
    // The list includes --stop-office itself, which passes because its own row carries
    // WithStopOffice. Beside it, --quiet is the one that may be given.
    for (const Option* other : named) {
        if (!(other->rules & WithStopOffice))
            throw UsageError(QStringLiteral("%1 cannot be given with --stop-office").arg(other->name));
    }
    if (!options.paths.isEmpty())
        throw UsageError(QStringLiteral("--stop-office takes no workbook or folder"));
}

/// Refuses an output or report that would be written over a workbook given to be merged.
void checkInputsKept(const BatchOptions& options)
{
    for (const QString& path : std::as_const(options.paths)) {
        const QFileInfo input(path);
        // Folders and paths that do not exist are passed over: the comparison is for workbooks
        // given by name.
        if (!input.isFile())
            continue;
        // Pairs the option's name, for the message, with the path it writes to. The report's path
        // is empty when none was asked for, hence the test for empty below.
        for (const auto& [option, written] :
            { std::pair { Output, options.output }, std::pair { Report, options.report } }) {
            // Canonical paths follow links, so "./Jan.xlsx" or a link to it is recognised as
            // Jan.xlsx. An output that does not exist yet has an empty one and cannot equal that
            // of an existing input.
            if (!written.isEmpty() && QFileInfo(written).canonicalFilePath() == input.canonicalFilePath())
                throw UsageError(QStringLiteral("%1 names a workbook to merge: %2").arg(option, written));
        }
    }
}

} // namespace

// The order of the steps carries meaning: the whole line is read before options are compared, so
// it does not matter where --stack or --stop-office stands, and the files are looked at last.
BatchOptions BatchOptions::parse(const QStringList& arguments)
{
    BatchOptions options;
    // Whatever else the line holds, --help only shows the help (and --version the version).
    if (const Option* whole = wholeLineOption(arguments)) {
        // The other options keep their initial values and nothing has been checked, so a caller
        // has to look at help and version before it uses the output or the paths.
        whole->take(options, std::nullopt);
        return options;
    }
    const QList<const Option*> named = readArguments(arguments, options);
    // Asks whether an option was written at all, whatever its value. An empty value still counts
    // as given.
    const auto given = [&](const QString& name) {
        return std::any_of(
            named.cbegin(), named.cend(), [&](const Option* option) { return option->name == name; });
    };
    // Returns before the checks on output and paths, which would refuse a line that has neither.
    if (options.stopOffice) {
        checkStopOffice(options, named);
        return options;
    }
    // Stacking makes one sheet: sheet names and sheets per document have no meaning there.
    for (const Option& option : optionTable()) {
        // Conflicts are met in the table's order: with both --naming and --sheets-per-document
        // beside --stack, the message names --naming.
        if (options.stack && (option.rules & NotWithStack) && given(option.name))
            throw UsageError(QStringLiteral("%1 cannot be given with --stack").arg(option.name));
        if (!options.stack && (option.rules & OnlyWithStack) && given(option.name))
            throw UsageError(QStringLiteral("%1 takes --stack").arg(option.name));
    }
    // Every worksheet goes into one document to be stacked, under its own name: the office takes it, so no
    // refused name is reported for a sheet that is only passed through.
    if (options.stack) {
        // These two assignments overwrite defaults and no wish of the user: the loop above has
        // already refused --sheets-per-document and --naming beside --stack.
        options.sheetsPerDocument = DocumentFormats::OfficeSheetMaximum;
        options.naming = NamingOption::Original;
    }
    // Asks for the option and not for a text, so that "--output=" reaches checkOutput() and gets
    // its message about the missing file name.
    if (!given(Output))
        throw UsageError(QStringLiteral("no --output given (see --help)"));
    if (options.paths.isEmpty())
        throw UsageError(QStringLiteral("no workbook or folder given (see --help)"));
    // Comes before the two checks that follow, which work with the output's extension and path and
    // count on its having been accepted.
    checkOutput(options.output, options.stack);
    checkContents(options);
    // Tested by name, so "--report=" is refused for its missing file name instead of passing as no
    // report.
    if (given(Report))
        checkReport(options.report, options.output);
    // Last, since it compares both written paths with the inputs and needs both to be settled.
    checkInputsKept(options);
    return options;
}

// Whether a worksheet of this name is to be merged, going by the --sheets patterns.
bool BatchOptions::takesSheet(const QString& name) const
{
    // The empty list is asked about first because any_of() finds nothing in it: without that test,
    // a run with no --sheets would take no worksheet.
    return sheets.isEmpty() || std::any_of(sheets.cbegin(), sheets.cend(), [&](const QString& glob) {
        // The expression is built anew for each pattern and name. It is valid whenever the
        // patterns came through parse(), which refuses the others.
        return sheetPattern(glob).match(name).hasMatch();
    });
}

// Ends with a line break, so it can be written out as it is.
QString BatchOptions::versionText()
{
    return QStringLiteral("mergeloft-batch %1\n").arg(AppConfig::version());
}

// The names as they are typed, dashes included and values left out, in the help's order. --help
// and --version are among them, although optionNamed() does not find those two.
QStringList BatchOptions::optionNames()
{
    QStringList names;
    for (const Option& option : optionTable())
        names << option.name;
    return names;
}

// Puts the help together from the table, so an option added there with its help entries shows up
// here by itself. The running text around it is fixed and has to be kept in step by hand.
QString BatchOptions::usage()
{
    // The texts start in one column; each entry's text is wrapped to fit beside it.
    constexpr qsizetype TextColumn = 29;
    QString table;
    for (const Option& option : optionTable()) {
        for (const HelpEntry& entry : option.help) {
            QString text = entry.text;
            // Each further line starts with 29 blanks and so lines up under the first one.
            text.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(TextColumn, QLatin1Char(' ')));
            // Two blanks, the syntax filled up to 26 characters and one blank make the 29 columns:
            // "--quiet" has 7 characters and gets 19 blanks to fill it up.
            table += QStringLiteral("  ") + entry.syntax.leftJustified(TextColumn - 3) + QLatin1Char(' ')
                + text + QLatin1Char('\n');
        }
    }
    // The three texts go to the markers in rising order: the table to %1, the version to %3 and
    // the address to %4; that no %2 stands between them does no harm. All are filled in one pass,
    // so the table's own text is not searched for markers.
    return QStringLiteral(
        "Usage: mergeloft-batch [OPTION]... --output=FILE PATH...\n"
        "  or:  mergeloft-batch --stop-office\n"
        "Merges the worksheets of Excel workbooks into new LibreOffice Calc documents, one sheet per\n"
        "worksheet, and saves them. Each PATH that is a file is taken as given; each folder is searched\n"
        "with its sub-folders for every file (or those matching --pattern).\n"
        "\n"
        "%1"
        "\n"
        "Text output: with --stack, --output=FILE.csv (comma separated) or FILE.tsv (tab\n"
        "separated) writes the stacked rows as UTF-8 text: the header row first, a field quoted\n"
        "with \" when it holds the separator, a quote or a line break; numbers as shown but\n"
        "without thousands separators, dates as 2024-01-31 (and 2024-01-31 13:45:00), formulas\n"
        "as their results; rows beyond a sheet's limit follow in the same file. With\n"
        "--stack=by-name each sheet goes to a file of its own, named after it: FILE-Sales.csv,\n"
        "FILE-Costs.csv. Example:\n"
        "  mergeloft-batch --stack=by-name --output=out/branches.csv Jan.xlsx Feb.xlsx\n"
        "\n"
        "Names are handed out in the order the worksheets are taken. References between worksheets\n"
        "of one workbook are kept pointing at the sheets they were imported as. The office runs\n"
        "without a window and with a profile of its own; the workbooks are only read. Nothing is\n"
        "asked: a workbook that cannot be opened, or any other failing step, is reported on standard\n"
        "error as \"mergeloft-batch: PATH: WORKSHEET: what happened\", and the merge goes on. Progress\n"
        "is shown on standard error when it is a terminal, and a summary at the end (not with\n"
        "--quiet). A kept office is ended on time by mergeloft-office-keeper, never while a run\n"
        "uses it; it is not used by a run with another MERGELOFT_SOFFICE or\n"
        "MERGELOFT_OFFICE_HEADLESS, which ends it and starts its own. An office that is not kept\n"
        "ends with the run, however the run ends (killed, say).\n"
        "\n"
        "A file in a walked folder that this run writes (the output, its later documents FILE-2...,\n"
        "with --stack=by-name its text files, the report, a killed save's temporary file) is not\n"
        "merged, and a line says so. A save that fails keeps the file it would replace and says why:\n"
        "\"mergeloft-batch: out.ods: cannot be saved: no space left on the device\". Example:\n"
        "  mergeloft-batch --output=reports/all.xlsx reports/\n"
        "\n"
        "Exit status: 0 when everything was merged and saved, 1 when documents were saved but some\n"
        "step failed, 2 for a command line that cannot be run or when nothing could be saved.\n"
        "--stop-office: 0 when the office was ended or none was running, 1 when a run is using it.\n"
        "\n"
        "Environment: MERGELOFT_SOFFICE (the soffice to run), MERGELOFT_OFFICE_PROFILE (the office\n"
        "profile folder), MERGELOFT_OFFICE_HEADLESS=0 (show the office), MERGELOFT_OFFICE_TIMEOUT_MS\n"
        "(how long the office may go without progress during a call).\n"
        "\n"
        "Mergeloft %3. Report problems to %4.\n")
        .arg(table, AppConfig::version(), AppConfig::supportEmail());
}
