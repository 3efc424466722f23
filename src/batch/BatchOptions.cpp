#include "BatchOptions.h"

#include "AppConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <unistd.h>

namespace {

const QString Help = QStringLiteral("--help");
const QString Naming = QStringLiteral("--naming");
const QString Pattern = QStringLiteral("--pattern");
const QString SheetsPerDocument = QStringLiteral("--sheets-per-document");
const QString Quiet = QStringLiteral("--quiet");
const QString Output = QStringLiteral("--output");

bool takesValue(const QString& name)
{
    return name == Naming || name == Pattern || name == SheetsPerDocument || name == Output;
}

void checkOutput(const QString& output)
{
    if (output.isEmpty())
        throw UsageError(QStringLiteral("--output needs a file name"));
    const QFileInfo file(output);
    const QString extension = file.suffix().toLower();
    if (file.fileName().isEmpty() || output.endsWith(QLatin1Char('/')))
        throw UsageError(QStringLiteral("--output names a folder, not a file: %1").arg(output));
    if (!BatchOptions::outputExtensions().contains(extension)) {
        throw UsageError(QStringLiteral("cannot write \"%1\": the output must end in .%2")
                             .arg(output, BatchOptions::outputExtensions().join(QStringLiteral(", ."))));
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        throw UsageError(QStringLiteral("the output folder does not exist: %1").arg(folder.filePath()));
    if (!folder.isDir())
        throw UsageError(QStringLiteral("the output folder is not a folder: %1").arg(folder.filePath()));
    // The result is written under a temporary name beside the output and renamed.
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        throw UsageError(QStringLiteral("cannot write to the output folder: %1").arg(folder.filePath()));
    if (file.exists() && !QFileInfo(file.canonicalFilePath()).isFile())
        throw UsageError(QStringLiteral("the output exists and is not a regular file: %1").arg(output));
}

} // namespace

QStringList BatchOptions::outputExtensions()
{
    return { QStringLiteral("ods"), QStringLiteral("xlsx"), QStringLiteral("xls") };
}

BatchOptions BatchOptions::parse(const QStringList& arguments)
{
    BatchOptions options;
    // Whatever else the line holds, --help only shows the help.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    if (arguments.mid(0, end < 0 ? arguments.size() : end).contains(Help)) {
        options.help = true;
        return options;
    }
    QSet<QString> seen;
    bool outputGiven = false;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (onlyPaths || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.paths << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        if (!takesValue(name) && name != Quiet)
            throw UsageError(QStringLiteral("unknown option %1 (see --help)").arg(name));
        if (seen.contains(name))
            throw UsageError(QStringLiteral("%1 is given more than once").arg(name));
        seen.insert(name);
        if (name == Quiet) {
            if (equals >= 0)
                throw UsageError(QStringLiteral("--quiet takes no value"));
            options.quiet = true;
            continue;
        }
        QString value;
        if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            throw UsageError(QStringLiteral("%1 needs a value").arg(name));
        }
        if (name == Naming) {
            if (value == QLatin1String("sheet"))
                options.naming = SheetNaming::NamingOption::Option1;
            else if (value == QLatin1String("file-sheet"))
                options.naming = SheetNaming::NamingOption::Option2;
            else
                throw UsageError(QStringLiteral("--naming is sheet or file-sheet, not \"%1\"").arg(value));
        } else if (name == Pattern) {
            if (value.isEmpty() || value.contains(QLatin1Char('/')))
                throw UsageError(
                    QStringLiteral("--pattern is a file name pattern such as '*.xl*', not \"%1\"")
                        .arg(value));
            options.pattern = value;
        } else if (name == SheetsPerDocument) {
            bool number = false;
            const int limit = value.toInt(&number);
            // A new document starts with a sheet of its own: a limit of 1 would leave no room at all.
            if (!number || limit < 2 || limit > OfficeSheetMaximum) {
                throw UsageError(QStringLiteral("--sheets-per-document is a number from 2 to %1, not \"%2\"")
                                     .arg(OfficeSheetMaximum)
                                     .arg(value));
            }
            options.sheetsPerDocument = limit;
        } else {
            options.output = value;
            outputGiven = true;
        }
    }
    if (!outputGiven)
        throw UsageError(QStringLiteral("no --output given (see --help)"));
    if (options.paths.isEmpty())
        throw UsageError(QStringLiteral("no workbook or folder given (see --help)"));
    checkOutput(options.output);
    return options;
}

QString BatchOptions::usage()
{
    return QStringLiteral(
        "Usage: mergeloft-batch [OPTION]... --output=FILE PATH...\n"
        "Merges the worksheets of Excel workbooks into new LibreOffice Calc documents, one sheet per\n"
        "worksheet, and saves them. Each PATH that is a file is taken as given; each folder is searched\n"
        "with its sub-folders for every file (or those matching --pattern).\n"
        "\n"
        "  --output=FILE              save the merged document as FILE; the format follows its\n"
        "                             extension: .ods, .xlsx or .xls. Further documents (see\n"
        "                             --sheets-per-document) are saved as FILE-2, FILE-3... before\n"
        "                             the extension. An existing file is replaced only once the new\n"
        "                             one has been written completely.\n"
        "  --naming=sheet             name each sheet after its worksheet (the default); a name\n"
        "                             already taken gets a number: Data, Data2, Data3...\n"
        "  --naming=file-sheet        name each sheet \"<file name> - <worksheet name>\"\n"
        "  --pattern=GLOB             in folders, take only the files matching GLOB, for example\n"
        "                             '*.xl*' (* any run of characters, ? one character, case\n"
        "                             ignored); files given by name are always taken\n"
        "  --sheets-per-document=N    continue in a new document once a document has N sheets,\n"
        "                             counting the blank sheet a new document starts with, which\n"
        "                             is removed at the end (default 256, at most %1)\n"
        "  --quiet                    show no progress (failures are always shown)\n"
        "  --help                     show this help and exit\n"
        "\n"
        "The workbooks are taken in the order given and each new sheet is put in front: the merged\n"
        "document starts with the sheets of the last workbook, each workbook's sheets in their own\n"
        "order. References between worksheets of one workbook are kept pointing at the sheets they\n"
        "were imported as. The office runs without a window and with a profile of its own; the\n"
        "workbooks are only read. Nothing is asked: a workbook that cannot be opened, or any other\n"
        "failing step, is reported on standard error with its description, location and line, and\n"
        "the merge goes on. Progress is shown on standard error when it is a terminal.\n"
        "\n"
        "Exit status: 0 when everything was merged and saved, 1 when documents were saved but some\n"
        "step failed, 2 for a command line that cannot be run or when nothing could be saved.\n"
        "\n"
        "Environment: MERGELOFT_SOFFICE (the soffice to run), MERGELOFT_OFFICE_PROFILE (the office\n"
        "profile folder), MERGELOFT_OFFICE_HEADLESS=0 (show the office), MERGELOFT_OFFICE_TIMEOUT_MS\n"
        "(how long the office may go without progress during a call).\n"
        "\n"
        "Mergeloft %2. Report problems to %3.\n")
        .arg(OfficeSheetMaximum)
        .arg(AppConfig::version(), AppConfig::supportEmail());
}
