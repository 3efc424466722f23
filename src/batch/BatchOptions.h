#pragma once

#include "import/ImportRun.h"
#include "import/SheetNaming.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <stdexcept>

/// A command line that cannot be run: its one-line explanation.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

/**
 * @brief The command line of mergeloft-batch, parsed and checked before anything is started.
 *
 * mergeloft-batch [--naming=sheet|file-sheet|original] [--order=given|window] [--pattern=GLOB]
 *                 [--sheets=GLOB]... [--skip-hidden] [--skip-empty] [--sheets-per-document=N]
 *                 [--stack[=all|by-name]] [--header-row=auto|N] [--contents] [--report=FILE]
 *                 [--keep-office[=SECONDS]] [--jobs=N] [--quiet] --output=FILE PATH...
 * mergeloft-batch --stop-office [--quiet]
 */
struct BatchOptions
{
    /// How long --keep-office keeps the office when it names no time.
    static constexpr int DefaultKeepSeconds = 300;

    NamingOption naming = NamingOption::SheetName;
    /// Workbooks and worksheets as given (false: the window's order, the last workbook's sheets first).
    bool givenOrder = true;
    /// Only the worksheets whose names match one of these (case ignored); empty: every worksheet.
    QStringList sheets;
    bool skipHidden = false;
    bool skipEmpty = false;
    /// Where the JSON report goes; empty: none.
    QString report;
    /// Empty: folders are walked for every file ("*.*").
    QString pattern;
    int sheetsPerDocument = ImportRun::DefaultSheetLimit;
    /// Every worksheet's rows stacked into one sheet under one header instead of a sheet per worksheet.
    bool stack = false;
    /// With stack: the worksheets of one name (trimmed, case ignored) stacked into a sheet of that name.
    bool stackByName = false;
    /// With stack: every worksheet's header row, from 0; none: found in each worksheet (HeaderRow).
    std::optional<int> headerRow;
    /// Every document starts with a sheet "Contents" linking to its sheets.
    bool contents = false;
    bool quiet = false;
    /// After the run the office stays up, idle, for so many seconds; none: it is shut down.
    std::optional<int> keepOffice;
    /// How many offices share the merge (OfficePool); none: chosen from the cores and the memory.
    std::optional<int> jobs;
    /// Only end a kept office: nothing is merged.
    bool stopOffice = false;
    bool help = false;
    bool version = false;
    QString output;
    QStringList paths;

    /**
     * Parses the arguments (without the program name). Throws UsageError for an unknown or repeated
     * option, a bad value, no PATH, no --output, an output folder that does not exist or cannot be
     * written, an output that is not a regular file, an extension the office cannot write, or a text
     * output (.csv, .tsv) without --stack, or with --contents.
     * With --help or --version nothing else is checked; --stop-office takes nothing but --quiet.
     */
    static BatchOptions parse(const QStringList& arguments);

    /// The --help text.
    static QString usage();
    /// Every option's name ("--output"), in the order the help lists them.
    static QStringList optionNames();
    /// The --version text.
    static QString versionText();
    /// Whether a worksheet name matches one of the --sheets patterns (always, when there are none).
    bool takesSheet(const QString& name) const;
};
