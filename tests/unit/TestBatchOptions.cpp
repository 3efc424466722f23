/*
 * Drives BatchOptions::parse with argument lists and checks either the fields it returns or the
 * text of the UsageError it throws. The data-driven tests come in pairs: a function ending in
 * _data fills a table of rows, and QtTest runs the function of the same name once for each row.
 * Rows write DIR for the temporary folder, and expand puts the real path in just before parsing or
 * comparing. That folder is the shared state: initTestCase fills it first, and later tests rely on
 * the entries it holds. The remaining tests hold the help text, the list of option names and the
 * parser in step with one another.
 */
#include "batch/BatchOptions.h"
#include "import/DocumentFormats.h"
#include "import/ImportRun.h"

#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Lets a NamingOption travel through QVariant, which the naming column in accepted_data and the
// QTEST that reads it back need. It has to stand outside the class and ahead of the first use of
// the type as a column.
Q_DECLARE_METATYPE(NamingOption)

// The command line of mergeloft-batch: what it accepts and the one-line refusals.
class TestBatchOptions : public QObject
{
    Q_OBJECT

private:
    // The folder that DIR stands for. It lives as long as the test object, so each test sees the
    // same entries, and QTemporaryDir removes it with its content at the end.
    QTemporaryDir m_dir;

    // Replaces each DIR in each argument, so "--output=DIR/out.xlsx" becomes "--output=", the
    // temporary path and "/out.xlsx". The match is case-sensitive and not tied to a path, so a row
    // must not use these three capitals for anything else. The same function serves expected
    // outputs and messages, which keeps both sides of a comparison alike.
    QStringList expand(const QStringList& arguments) const
    {
        QStringList expanded;
        // Taken by value on purpose: replace changes the string in place, and the caller's list is
        // const.
        for (QString argument : arguments)
            expanded << argument.replace(QStringLiteral("DIR"), m_dir.path());
        return expanded;
    }

private slots:
    // QtTest calls this by its name before the other tests and runs none of them if it fails, so
    // the rows may count on these entries without checking for them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A folder whose name ends like a workbook. It gets past a check of the extension, so the
        // refusal has to come from its being a folder. One refused row also walks through it with
        // "..", which needs it to be a real folder.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.xlsx")));
        // Made with ordinary permissions here; unwritableFolder takes the write permission away
        // for the length of its own test.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("locked")));
        // Opening for writing is enough to create the file, which stays empty. It serves as a
        // workbook to merge that --output or --report also names.
        QFile input(m_dir.filePath(QStringLiteral("in.xlsx")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // The first argument is the target and the second the link, so device.xls leads to a
        // character device. The name has an accepted extension and the target exists, which leaves
        // the kind of file as the reason to refuse it.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), m_dir.filePath(QStringLiteral("device.xls"))));
    }

    // Column names tie the table to accepted: QTEST and QFETCH look a column up by its string at
    // run time, and the type must be the very type of the field compared. Renaming a column, or
    // changing the type of a field, means changing both functions.
    void accepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<NamingOption>("naming");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("paths");

        // Nothing but the output and one path, so the other columns show the defaults: sheet
        // names, no pattern, 256 sheets and not quiet. The stack test compares the same default
        // with ImportRun::DefaultSheetLimit, so changing that constant means changing the 256 in
        // this table too.
        QTest::newRow("defaults") << QStringList { QStringLiteral("--output=DIR/out.xlsx"),
            QStringLiteral("a.xlsx") }
                                  << NamingOption::SheetName << QString() << 256 << false
                                  << QStringLiteral("DIR/out.xlsx")
                                  << QStringList { QStringLiteral("a.xlsx") };
        // 10000 is the highest limit accepted; refused_data has 10001 as its neighbour. The two
        // bare arguments must come back as paths in the order given.
        QTest::newRow("everything") << QStringList { QStringLiteral("--naming=file-sheet"),
            QStringLiteral("--pattern=*.xl*"), QStringLiteral("--sheets-per-document=10000"),
            QStringLiteral("--quiet"), QStringLiteral("--output=DIR/out.ods"), QStringLiteral("a"),
            QStringLiteral("b") } << NamingOption::FileAndSheet
                                    << QStringLiteral("*.xl*") << 10000 << true
                                    << QStringLiteral("DIR/out.ods")
                                    << QStringList { QStringLiteral("a"), QStringLiteral("b") };
        // A value may follow its option as an argument of its own, so "sheet" after --naming must
        // not end up among the paths, while "a" and "b" must. The row also covers the lowest
        // limit, 2, and an output extension in capitals.
        QTest::newRow("values as separate arguments, paths in between")
            << QStringList { QStringLiteral("a"), QStringLiteral("--naming"), QStringLiteral("sheet"),
                   QStringLiteral("--output"), QStringLiteral("DIR/Out.XLS"), QStringLiteral("b"),
                   QStringLiteral("--sheets-per-document"), QStringLiteral("2") }
            << NamingOption::SheetName << QString() << 2 << false << QStringLiteral("DIR/Out.XLS")
            << QStringList { QStringLiteral("a"), QStringLiteral("b") };
        // A lone "-" is a path even before "--". After "--" nothing is an option any more:
        // "--quiet" lands in the paths and the quiet flag stays false, and "-x.xlsx" is not
        // refused as an unknown option. The "--" itself is dropped.
        QTest::newRow("paths after --, and -")
            << QStringList { QStringLiteral("--output=DIR/out.xlsx"), QStringLiteral("-"),
                   QStringLiteral("--"), QStringLiteral("--quiet"), QStringLiteral("-x.xlsx") }
            << NamingOption::SheetName << QString() << 256 << false << QStringLiteral("DIR/out.xlsx")
            << QStringList { QStringLiteral("-"), QStringLiteral("--quiet"), QStringLiteral("-x.xlsx") };
        QTest::newRow("original names")
            << QStringList { QStringLiteral("--naming"), QStringLiteral("original"),
                   QStringLiteral("--output=DIR/out.xlsx"), QStringLiteral("a") }
            << NamingOption::Original << QString() << 256 << false << QStringLiteral("DIR/out.xlsx")
            << QStringList { QStringLiteral("a") };
    }

    // Parses one row of accepted_data and compares field by field. The lists hold no program name,
    // so parse has to treat the very first entry as an argument. An unexpected UsageError is not
    // caught here and fails the run.
    void accepted()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = BatchOptions::parse(expand(arguments));
        QTEST(options.naming, "naming");
        QTEST(options.pattern, "pattern");
        QTEST(options.sheetsPerDocument, "limit");
        QTEST(options.quiet, "quiet");
        QFETCH(QString, output);
        // QTEST would compare with the raw column, which still says DIR, so the expected path is
        // expanded by hand first. The paths column can use QTEST because no row there contains
        // DIR.
        QCOMPARE(options.output, expand({ output }).first());
        QTEST(options.paths, "paths");
        QVERIFY(!options.help);
    }

    // The options of order, worksheet filters and the report.
    void scriptingOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("givenOrder");
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<bool>("skipEmpty");
        QTest::addColumn<QString>("report");
        const QString out = QStringLiteral("--output=DIR/out.xlsx");
        // With no --order the given order is true, the same result as the row that says
        // --order=given.
        QTest::newRow("defaults") << QStringList { out, QStringLiteral("a") } << true << QStringList()
                                  << false << false << QString();
        // --sheets may be repeated, unlike --order or --quiet, which are refused the second time.
        // Each pattern is added to the list in the order given, whether its value follows "=" or
        // stands as the next argument.
        QTest::newRow("window order, two sheet patterns, both skips, a report")
            << QStringList { out, QStringLiteral("--order=window"), QStringLiteral("--sheets=Data*"),
                   QStringLiteral("--sheets"), QStringLiteral("Sum?ary"), QStringLiteral("--skip-hidden"),
                   QStringLiteral("--skip-empty"), QStringLiteral("--report=DIR/report.json"),
                   QStringLiteral("a") }
            << false << QStringList { QStringLiteral("Data*"), QStringLiteral("Sum?ary") } << true << true
            << QStringLiteral("DIR/report.json");
        QTest::newRow("given order said")
            << QStringList { QStringLiteral("--order=given"), out, QStringLiteral("a") } << true
            << QStringList() << false << false << QString();
    }
    // Works like accepted for another set of fields. The report is expanded before the comparison
    // because its column is written with DIR, and a row without --report expects an empty string.
    void scriptingOptions()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = BatchOptions::parse(expand(arguments));
        QTEST(options.givenOrder, "givenOrder");
        QTEST(options.sheets, "sheets");
        QTEST(options.skipHidden, "skipHidden");
        QTEST(options.skipEmpty, "skipEmpty");
        QFETCH(QString, report);
        QCOMPARE(options.report, report.isEmpty() ? QString() : expand({ report }).first());
    }

    // --sheets: any pattern matches, case ignored; no pattern takes every worksheet.
    void takesSheet_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no pattern") << QStringList() << QStringLiteral("Anything") << true;
        // "data*" takes "Data 2024": the star covers the rest of the name, the space included, and
        // the capital D makes no difference.
        QTest::newRow("star") << QStringList { QStringLiteral("data*") } << QStringLiteral("Data 2024")
                              << true;
        QTest::newRow("question mark")
            << QStringList { QStringLiteral("Q?") } << QStringLiteral("q3") << true;
        // A pattern must cover the whole name. "Q?" stands for two characters, so "q3" in the row
        // before is taken, while "Q34" has one too many and is not.
        QTest::newRow("whole name") << QStringList { QStringLiteral("Q?") } << QStringLiteral("Q34") << false;
        QTest::newRow("second pattern") << QStringList { QStringLiteral("x"), QStringLiteral("Sum*") }
                                        << QStringLiteral("Summary") << true;
        QTest::newRow("none matches")
            << QStringList { QStringLiteral("x"), QStringLiteral("y") } << QStringLiteral("Summary") << false;
    }
    // Sets the patterns directly on a default-made BatchOptions instead of parsing a line, so a
    // failure here points at the matching and not at the parser.
    void takesSheet()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QString, name);
        BatchOptions options;
        options.sheets = patterns;
        QTEST(options.takesSheet(name), "taken");
    }

    // --version needs neither an output nor a path, and it is found after other arguments too. The
    // text must end in a newline, so a caller can print it as it is.
    void version()
    {
        QVERIFY(BatchOptions::parse({ QStringLiteral("--version") }).version);
        QVERIFY(BatchOptions::parse({ QStringLiteral("a"), QStringLiteral("--version") }).version);
        QVERIFY(BatchOptions::versionText().startsWith(QLatin1String("mergeloft-batch ")));
        QVERIFY(BatchOptions::versionText().endsWith(QLatin1Char('\n')));
    }

    void help()
    {
        // Whatever else the line holds, even what could not be run.
        QVERIFY(BatchOptions::parse({ QStringLiteral("--help") }).help);
        // The unknown --bogus comes first on the line, yet parse must return with help set instead
        // of throwing. The request for help therefore has to win over errors that stand before it.
        QVERIFY(BatchOptions::parse(
            { QStringLiteral("--bogus=1"), QStringLiteral("a"), QStringLiteral("--help") })
                    .help);
        // Behind "--" the word --help is just a path. The line is then judged like any other,
        // which is why it carries an output that parse accepts.
        QVERIFY(!BatchOptions::parse({ QStringLiteral("--output=") + m_dir.filePath(QStringLiteral("o.ods")),
                                         QStringLiteral("--"), QStringLiteral("--help") })
                     .help);
    }

    // stack tells whether --stack was given at all, byName whether its value was by-name. A bare
    // --stack must give the same result as --stack=all, that is, true and false.
    void stack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("stack");
        QTest::addColumn<bool>("byName");
        QTest::newRow("default") << QStringList { QStringLiteral("--output=DIR/out.xlsx"),
            QStringLiteral("a") } << false
                                 << false;
        // Worksheet filters and --order go together with --stack, whereas --naming and
        // --sheets-per-document are refused beside it in refused_data.
        QTest::newRow("with filters and order") << QStringList { QStringLiteral("--stack"),
            QStringLiteral("--sheets=Data*"), QStringLiteral("--skip-empty"),
            QStringLiteral("--order=window"), QStringLiteral("--output=DIR/out.ods"), QStringLiteral("a") }
                                                << true << false;
        QTest::newRow("all") << QStringList { QStringLiteral("--stack=all"),
            QStringLiteral("--output=DIR/o.xls"), QStringLiteral("a") }
                             << true << false;
        QTest::newRow("by name") << QStringList { QStringLiteral("--output=DIR/o.ods"),
            QStringLiteral("--stack=by-name"), QStringLiteral("a") }
                                 << true << true;
        // A text output is accepted here because --stack is given; the same kind of file without
        // it is refused in refused_data.
        QTest::newRow("by name into csv") << QStringList { QStringLiteral("--stack=by-name"),
            QStringLiteral("--output=DIR/o.csv"), QStringLiteral("a") }
                                          << true << true;
        // The extension is compared without regard to case, so TSV counts as tsv.
        QTest::newRow("all into tsv, extension in capitals") << QStringList { QStringLiteral("--stack"),
            QStringLiteral("--output=DIR/o.TSV"), QStringLiteral("a") }
                                                             << true << false;
        // The next argument is a path, never the value.
        QTest::newRow("value not taken from the next argument") << QStringList { QStringLiteral("--stack"),
            QStringLiteral("by-name"), QStringLiteral("--output=DIR/o.ods") }
                                                                << true << false;
    }

    // Checks the sheet limit along with the two flags, though no row sets a limit: --stack raises
    // it to DocumentFormats::OfficeSheetMaximum, and without --stack it stays at the default.
    void stack()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = BatchOptions::parse(expand(arguments));
        QTEST(options.stack, "stack");
        QTEST(options.stackByName, "byName");
        // Stacking takes every worksheet into one document.
        QCOMPARE(options.sheetsPerDocument,
            options.stack ? DocumentFormats::OfficeSheetMaximum : ImportRun::DefaultSheetLimit);
    }

    // --header-row: found in each worksheet unless a row is given (from 1 on the line, from 0 inside).
    void headerRow_data()
    {
        // A row of -1 means that headerRow holds no value. It cannot be mistaken for a real row,
        // because the first row of a sheet is stored as 0.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("row");
        const QString out = QStringLiteral("--output=DIR/o.csv");
        const QString a = QStringLiteral("a");
        QTest::newRow("default") << QStringList { QStringLiteral("--stack"), out, a } << -1;
        QTest::newRow("auto") << QStringList { QStringLiteral("--stack=by-name"),
            QStringLiteral("--header-row=auto"), out, a }
                              << -1;
        // Counted from 1 on the line and from 0 in the field, so 4 becomes 3. In the same way 1
        // becomes 0 in the next row.
        QTest::newRow("row 4") << QStringList { QStringLiteral("--header-row=4"), QStringLiteral("--stack"),
            out, a } << 3;
        QTest::newRow("value apart") << QStringList { QStringLiteral("--stack"),
            QStringLiteral("--header-row"), QStringLiteral("1"), out, a }
                                     << 0;
        // The upper bound: 1048576 is stored as 1048575, and refused_data has 1048577 as the first
        // number beyond it.
        QTest::newRow("a sheet's last row")
            << QStringList { QStringLiteral("--stack"), QStringLiteral("--header-row=1048576"), out, a }
            << 1048575;
    }
    // auto and a missing option both leave the optional empty, which value_or turns into the -1 of
    // the table.
    void headerRow()
    {
        QFETCH(QStringList, arguments);
        QTEST(BatchOptions::parse(expand(arguments)).headerRow.value_or(-1), "row");
    }

    // --keep-office with or without its time (never taken from the next argument), --jobs, and --stop-office
    // alone.
    void officeOptions_data()
    {
        // In keep and jobs, -1 stands for an option that was not given. The parser refuses a
        // negative number for either option, so no accepted line can produce -1 by itself.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("jobs");
        const QString out = QStringLiteral("--output=DIR/out.xlsx");
        const QString a = QStringLiteral("a.xlsx");
        QTest::newRow("neither") << QStringList { out, a } << -1 << false << QStringList { a } << -1;
        QTest::newRow("two offices") << QStringList { out, QStringLiteral("--jobs=2"), a } << -1 << false
                                     << QStringList { a } << 2;
        QTest::newRow("one office, value apart")
            << QStringList { QStringLiteral("--jobs"), QStringLiteral("1"), out, a } << -1 << false
            << QStringList { a } << 1;
        // 16 is the highest number of jobs accepted, and a bare --keep-office stores 300 seconds.
        // The help must give the same number, which usage checks as "(default 300)".
        QTest::newRow("a pool kept") << QStringList { out, QStringLiteral("--jobs=16"),
            QStringLiteral("--keep-office"), a }
                                     << 300 << false << QStringList { a } << 16;
        QTest::newRow("keep, default time") << QStringList { QStringLiteral("--keep-office"), out, a } << 300
                                            << false << QStringList { a } << -1;
        QTest::newRow("keep, own time") << QStringList { out, QStringLiteral("--keep-office=45"), a } << 45
                                        << false << QStringList { a } << -1;
        // Zero seconds is a value of its own: the optional holds 0 and is not empty, so the
        // expected number is 0 and not the -1 of an absent option.
        QTest::newRow("keep for no time") << QStringList { out, QStringLiteral("--keep-office=0"), a } << 0
                                          << false << QStringList { a } << -1;
        // --keep-office takes a time after "=" and nowhere else. "12" therefore becomes a path and
        // the time stays at 300, while --jobs, whose value is required, does take its next
        // argument.
        QTest::newRow("the next argument is a path")
            << QStringList { QStringLiteral("--keep-office"), QStringLiteral("12"), out } << 300 << false
            << QStringList { QStringLiteral("12") } << -1;
        // Accepted without an output and without a path, both of which an ordinary merge line must
        // have.
        QTest::newRow("stop") << QStringList { QStringLiteral("--stop-office") } << -1 << true
                              << QStringList() << -1;
        QTest::newRow("stop, quiet") << QStringList { QStringLiteral("--quiet"),
            QStringLiteral("--stop-office") }
                                     << -1 << true << QStringList() << -1;
    }
    void officeOptions()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = BatchOptions::parse(expand(arguments));
        QTEST(options.keepOffice.value_or(-1), "keep");
        QTEST(options.stopOffice, "stop");
        QTEST(options.paths, "paths");
        QTEST(options.jobs.value_or(-1), "jobs");
        // Has no column of its own; the expected flag is read off the arguments. This works as
        // long as rows spell --quiet as a whole argument, since contains compares entire entries.
        QCOMPARE(options.quiet, arguments.contains(QStringLiteral("--quiet")));
    }

    // Looks for fragments anywhere in the text, so the help may be reordered or reworded around
    // them. The fragment is also passed as the failure message, which tells which one is absent.
    // Some fragments repeat facts checked elsewhere, such as the default of 300 seconds, and have
    // to change together with them.
    void usage()
    {
        const QString usage = BatchOptions::usage();
        for (const char* option : { "--output=FILE", "--naming=sheet", "--naming=file-sheet",
                 "--pattern=GLOB", "--sheets-per-document=N", "--quiet", "--order=given", "--order=window",
                 "--sheets=GLOB", "--skip-hidden", "--skip-empty", "--report=FILE", "--version", "--stack",
                 "Exit status", "--naming=original", "--stack=by-name", ".csv", ".tsv", "FILE-Sales.csv",
                 "--keep-office[=SECONDS]", "(default 300)", "--stop-office", "mergeloft-office-keeper",
                 "--jobs=N", "at least 100", "--header-row=auto", "--header-row=N", "--header-row=4" })
            QVERIFY2(usage.contains(QLatin1String(option)), option);
    }

    // Every option the parser knows is in the help, at the start of a line of its own.
    void everyOptionInHelp()
    {
        const QString usage = BatchOptions::usage();
        const QStringList names = BatchOptions::optionNames();
        // Guards the loop below: with an empty list it would run no check and the test would pass.
        QVERIFY(names.contains(QStringLiteral("--output")));
        for (const QString& name : names) {
            // For --stack this gives a pattern that wants a line start, two spaces, the name, and
            // then a space, "=" or "[". The character after the name stops a longer option from
            // standing in for a shorter one, as --output-file would for --output. MultilineOption
            // makes "^" match at each line and not just at the start of the text.
            const QRegularExpression line(
                QStringLiteral("^  %1[ =\\[]").arg(QRegularExpression::escape(name)),
                QRegularExpression::MultilineOption);
            QVERIFY2(line.match(usage).hasMatch(), qPrintable(name));
        }
    }

    // Every option the help names is known to the parser: whatever it is refused for, not for its name.
    void everyOptionKnown()
    {
        for (const QString& name : BatchOptions::optionNames()) {
            try {
                // The name stands bare, without a value, so many outcomes are fine: it may be
                // accepted, lack a value, or clash with the --output beside it. What counts is
                // that the parser recognises it.
                BatchOptions::parse(
                    { name, QStringLiteral("--output=") + m_dir.filePath(QStringLiteral("o.ods")),
                        QStringLiteral("a") });
            } catch (const UsageError& error) {
                // Relies on the opening words of the message. The rows for unknown options in
                // refused_data fix the same words, so if the wording changes, both places have to
                // follow, or this check no longer notices anything.
                QVERIFY2(!error.message().startsWith(QLatin1String("unknown option")),
                    qPrintable(error.message()));
            }
        }
    }

    // A flag sets what it names and nothing else.
    void flagSetsItsOwnField_data()
    {
        // Each row expects true in exactly one column. A parser that wired a flag to its
        // neighbour's field would fail twice, once for the flag left unset and once for the one
        // set by mistake.
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<bool>("skipEmpty");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("--skip-hidden") << QStringLiteral("--skip-hidden") << true << false << false;
        QTest::newRow("--skip-empty") << QStringLiteral("--skip-empty") << false << true << false;
        QTest::newRow("--quiet") << QStringLiteral("--quiet") << false << false << true;
    }

    // Besides the three columns it checks that stacking, stopping and keeping stay off. keepOffice
    // is an optional, so the negation asks whether it is empty, not whether it holds 0.
    void flagSetsItsOwnField()
    {
        QFETCH(QString, flag);
        const BatchOptions options = BatchOptions::parse({ flag,
            QStringLiteral("--output=") + m_dir.filePath(QStringLiteral("o.ods")), QStringLiteral("a") });
        QTEST(options.skipHidden, "skipHidden");
        QTEST(options.skipEmpty, "skipEmpty");
        QTEST(options.quiet, "quiet");
        QVERIFY(!options.stopOffice);
        QVERIFY(!options.stack);
        QVERIFY(!options.keepOffice);
    }

    // Each row pairs a line with the full text of its refusal. Where a row is about one bad value,
    // the rest of the line is acceptable, with out and a filling in the output and the path, so
    // that another complaint does not come first. Messages use DIR as well and are expanded by
    // refused.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString out = QStringLiteral("--output=DIR/out.xlsx");
        const QString a = QStringLiteral("a.xlsx");

        QTest::newRow("unknown option") << QStringList { out, QStringLiteral("--frobnicate"), a }
                                        << QStringLiteral("unknown option --frobnicate (see --help)");
        QTest::newRow("unknown short option") << QStringList { out, QStringLiteral("-q"), a }
                                              << QStringLiteral("unknown option -q (see --help)");
        // Options cannot be shortened. "--skip" begins both --skip-hidden and --skip-empty and
        // must be refused, not completed to one of them.
        QTest::newRow("an option cut short") << QStringList { out, QStringLiteral("--skip"), a }
                                             << QStringLiteral("unknown option --skip (see --help)");
        QTest::newRow("an option in capitals") << QStringList { out, QStringLiteral("--Quiet"), a }
                                               << QStringLiteral("unknown option --Quiet (see --help)");
        // The name ends at "=", so the message gives --output-file without its value. The name is
        // compared whole: beginning with --output is not enough.
        QTest::newRow("an option run on") << QStringList { QStringLiteral("--output-file=DIR/o.ods"), a }
                                          << QStringLiteral("unknown option --output-file (see --help)");
        // Help is asked for by the bare word alone. With a value attached it does not show the
        // help but falls under the unknown options.
        QTest::newRow("help with a value") << QStringList { out, QStringLiteral("--help=all"), a }
                                           << QStringLiteral("unknown option --help (see --help)");
        QTest::newRow("no path") << QStringList { out }
                                 << QStringLiteral("no workbook or folder given (see --help)");
        QTest::newRow("no output") << QStringList { a } << QStringLiteral("no --output given (see --help)");
        // Two different refusals: here --output is the last argument and nothing follows it, while
        // the next row gives a value that is empty.
        QTest::newRow("output without value")
            << QStringList { a, QStringLiteral("--output") } << QStringLiteral("--output needs a value");
        QTest::newRow("empty output")
            << QStringList { QStringLiteral("--output="), a } << QStringLiteral("--output needs a file name");
        QTest::newRow("given twice") << QStringList { out, QStringLiteral("--quiet"),
            QStringLiteral("--quiet"), a }
                                     << QStringLiteral("--quiet is given more than once");
        QTest::newRow("quiet with a value") << QStringList { out, QStringLiteral("--quiet=yes"), a }
                                            << QStringLiteral("--quiet takes no value");
        QTest::newRow("bad naming") << QStringList { out, QStringLiteral("--naming=file"),
            a } << QStringLiteral("--naming is sheet, file-sheet or original, not \"file\"");
        QTest::newRow("naming given in capitals") << QStringList { out, QStringLiteral("--naming=Original"),
            a } << QStringLiteral("--naming is sheet, file-sheet or original, not \"Original\"");
        QTest::newRow("file-sheet-original")
            << QStringList { out, QStringLiteral("--naming=file-sheet-original"), a }
            << QStringLiteral("--naming is sheet, file-sheet or original, not \"file-sheet-original\"");
        // The limit runs from 2 to 10000, both included. This row and the next step just outside
        // it at 1 and 10001, and accepted_data holds 2 and 10000 themselves.
        QTest::newRow("limit 1") << QStringList { out, QStringLiteral("--sheets-per-document=1"),
            a } << QStringLiteral("--sheets-per-document is a number from 2 to 10000, not \"1\"");
        QTest::newRow("limit beyond the office")
            << QStringList { out, QStringLiteral("--sheets-per-document=10001"), a }
            << QStringLiteral("--sheets-per-document is a number from 2 to 10000, not \"10001\"");
        QTest::newRow("limit not a number") << QStringList { out, QStringLiteral("--sheets-per-document=ten"),
            a } << QStringLiteral("--sheets-per-document is a number from 2 to 10000, not \"ten\"");
        QTest::newRow("pattern with a folder") << QStringList { out, QStringLiteral("--pattern=x/*.xls"),
            a } << QStringLiteral("--pattern is a file name pattern such as '*.xl*', not \"x/*.xls\"");
        QTest::newRow("csv without stack")
            << QStringList { QStringLiteral("--output=DIR/out.csv"), a }
            << QStringLiteral("cannot write \"DIR/out.csv\": a .csv file holds one "
                              "table, so it takes --stack (or save as .ods, .xlsx, .xls)");
        // The path is quoted as it was typed, with Tsv, whereas the kind of file in the message is
        // in small letters.
        QTest::newRow("tsv without stack")
            << QStringList { QStringLiteral("--output=DIR/out.Tsv"), a }
            << QStringLiteral("cannot write \"DIR/out.Tsv\": a .tsv file holds one "
                              "table, so it takes --stack (or save as .ods, .xlsx, .xls)");
        // --stack is given, so the .csv output itself is in order and the refusal can be put down
        // to --contents alone.
        QTest::newRow("contents into text")
            << QStringList { QStringLiteral("--stack"), QStringLiteral("--contents"),
                   QStringLiteral("--output=DIR/out.csv"), a }
            << QStringLiteral("--contents cannot be given with a .csv output: text holds no sheets (save as "
                              ".ods, .xlsx, .xls)");
        // 2 is a good limit in accepted_data but too low here, since --contents raises the minimum
        // to 3.
        QTest::newRow("contents without room")
            << QStringList { out, QStringLiteral("--contents"), QStringLiteral("--sheets-per-document=2"), a }
            << QStringLiteral("--sheets-per-document is at least 3 with --contents");
        QTest::newRow("no extension") << QStringList {
            QStringLiteral("--output=DIR/out"), a
        } << QStringLiteral("cannot write \"DIR/out\": the output must end in .ods, .xlsx, .xls, .csv, .tsv");
        // --stack is there so that text outputs are allowed at all; .txt is still not among the
        // five extensions.
        QTest::newRow("txt")
            << QStringList { QStringLiteral("--stack"), QStringLiteral("--output=DIR/out.txt"), a }
            << QStringLiteral(
                   "cannot write \"DIR/out.txt\": the output must end in .ods, .xlsx, .xls, .csv, .tsv");
        QTest::newRow("missing folder") << QStringList { QStringLiteral("--output=DIR/none/out.ods"), a }
                                        << QStringLiteral("the output folder does not exist: DIR/none");
        // This value has no extension either, so the check for a closing slash must come before
        // the one for the extension, or the message would be a different one.
        QTest::newRow("folder ending in /") << QStringList { QStringLiteral("--output=DIR/"), a }
                                            << QStringLiteral("--output names a folder, not a file: DIR/");
        QTest::newRow("output is a folder") << QStringList { QStringLiteral("--output=DIR/folder.xlsx"),
            a } << QStringLiteral("the output exists and is not a regular file: DIR/folder.xlsx");
        QTest::newRow("stack with naming")
            << QStringList { out, QStringLiteral("--stack"), QStringLiteral("--naming=sheet"), a }
            << QStringLiteral("--naming cannot be given with --stack");
        // --stack comes last here, after the option it rules out. The conflict must be found
        // whatever the order, so it cannot be judged while --sheets-per-document is being read.
        QTest::newRow("stack with sheets per document")
            << QStringList { QStringLiteral("--sheets-per-document=5"), out, a, QStringLiteral("--stack") }
            << QStringLiteral("--sheets-per-document cannot be given with --stack");
        QTest::newRow("stack with an unknown value") << QStringList { out, QStringLiteral("--stack=yes"),
            a } << QStringLiteral("--stack is all or by-name, not \"yes\"");
        // "--stack=" is not the same as a bare --stack: an "=" with nothing behind it counts as a
        // value, and an empty value is neither all nor by-name.
        QTest::newRow("stack with an empty value") << QStringList { out, QStringLiteral("--stack="), a }
                                                   << QStringLiteral("--stack is all or by-name, not \"\"");
        QTest::newRow("stack by name with original naming")
            << QStringList { out, QStringLiteral("--stack=by-name"), QStringLiteral("--naming=original"), a }
            << QStringLiteral("--naming cannot be given with --stack");
        // The bare form and the one with a value count as the same option, so the second is a
        // repetition and does not override the first.
        QTest::newRow("stack twice") << QStringList { out, QStringLiteral("--stack"),
            QStringLiteral("--stack=by-name"), a }
                                     << QStringLiteral("--stack is given more than once");
        QTest::newRow("header row without stack") << QStringList { out, QStringLiteral("--header-row=2"), a }
                                                  << QStringLiteral("--header-row takes --stack");
        QTest::newRow("header row 0")
            << QStringList { out, QStringLiteral("--stack"), QStringLiteral("--header-row=0"), a }
            << QStringLiteral("--header-row is auto or a row from 1 to 1048576, not \"0\"");
        QTest::newRow("header row beyond a sheet")
            << QStringList { out, QStringLiteral("--stack"), QStringLiteral("--header-row=1048577"), a }
            << QStringLiteral("--header-row is auto or a row from 1 to 1048576, not \"1048577\"");
        // A row number consists of digits only. 3 would be within the range, but the plus sign
        // makes the value unacceptable; --jobs and --keep-office treat a sign the same way.
        QTest::newRow("header row signed")
            << QStringList { out, QStringLiteral("--stack"), QStringLiteral("--header-row=+3"), a }
            << QStringLiteral("--header-row is auto or a row from 1 to 1048576, not \"+3\"");
        QTest::newRow("header row in capitals")
            << QStringList { out, QStringLiteral("--stack"), QStringLiteral("--header-row=AUTO"), a }
            << QStringLiteral("--header-row is auto or a row from 1 to 1048576, not "
                              "\"AUTO\"");
        QTest::newRow("bad order") << QStringList { out, QStringLiteral("--order=reverse"), a }
                                   << QStringLiteral("--order is given or window, not \"reverse\"");
        // Both values are valid, so the repetition alone is at fault. The last one does not simply
        // win.
        QTest::newRow("order twice") << QStringList { out, QStringLiteral("--order=given"),
            QStringLiteral("--order=window"), a }
                                     << QStringLiteral("--order is given more than once");
        QTest::newRow("empty sheet pattern") << QStringList { out, QStringLiteral("--sheets="),
            a } << QStringLiteral("--sheets is a worksheet name pattern such as 'Data*', not \"\"");
        QTest::newRow("skip with a value") << QStringList { out, QStringLiteral("--skip-empty=1"), a }
                                           << QStringLiteral("--skip-empty takes no value");
        QTest::newRow("report without a name") << QStringList { out, QStringLiteral("--report="), a }
                                               << QStringLiteral("--report needs a file name");
        QTest::newRow("report in a missing folder")
            << QStringList { out, QStringLiteral("--report=DIR/none/r.json"), a }
            << QStringLiteral("the report's folder does not exist: DIR/none");
        QTest::newRow("report is a folder") << QStringList { out, QStringLiteral("--report=DIR/folder.xlsx"),
            a } << QStringLiteral("the report exists and is not a regular file: DIR/folder.xlsx");
        // The file exists, is a regular one and has a good extension, so it passes as an output.
        // It is refused because the same file is also listed as an input and would be written
        // over.
        QTest::newRow("output over an input")
            << QStringList { QStringLiteral("--output=DIR/in.xlsx"), QStringLiteral("DIR/in.xlsx") }
            << QStringLiteral("--output names a workbook to merge: DIR/in.xlsx");
        // The two strings differ but lead to one file: "." stays in place, and folder.xlsx
        // followed by ".." leads back to the folder. Comparing the text of the paths would miss
        // it. The message still shows the path as typed.
        QTest::newRow("output over an input by another path") << QStringList {
            QStringLiteral("--output=DIR/./folder.xlsx/../in.xlsx"), QStringLiteral("DIR/in.xlsx")
        } << QStringLiteral("--output names a workbook to merge: DIR/./folder.xlsx/../in.xlsx");
        QTest::newRow("report over an input")
            << QStringList { out, QStringLiteral("--report=DIR/in.xlsx"), QStringLiteral("DIR/in.xlsx") }
            << QStringLiteral("--report names a workbook to merge: DIR/in.xlsx");
        // Nothing in this test creates out.xlsx, so the two names must be found equal even when
        // there is no such file on disk yet.
        QTest::newRow("report over the output") << QStringList { out, QStringLiteral("--report=DIR/out.xlsx"),
            a } << QStringLiteral("--report and --output name the same file: DIR/out.xlsx");
        QTest::newRow("no offices") << QStringList { out, QStringLiteral("--jobs=0"), a }
                                    << QStringLiteral("--jobs is a number from 1 to 16, not \"0\"");
        // 16 jobs are accepted in officeOptions_data, so 17 is the first number above the range,
        // as 0 is the first below it.
        QTest::newRow("more offices than a pool takes") << QStringList { out, QStringLiteral("--jobs=17"),
            a } << QStringLiteral("--jobs is a number from 1 to 16, not \"17\"");
        QTest::newRow("offices in words") << QStringList { out, QStringLiteral("--jobs=two"), a }
                                          << QStringLiteral("--jobs is a number from 1 to 16, not \"two\"");
        QTest::newRow("offices with a sign") << QStringList { out, QStringLiteral("--jobs=+2"), a }
                                             << QStringLiteral("--jobs is a number from 1 to 16, not \"+2\"");
        QTest::newRow("keep for letters") << QStringList { out, QStringLiteral("--keep-office=soon"),
            a } << QStringLiteral("--keep-office is a whole number of seconds, not \"soon\"");
        QTest::newRow("keep for less than nothing") << QStringList { out, QStringLiteral("--keep-office=-5"),
            a } << QStringLiteral("--keep-office is a whole number of seconds, not \"-5\"");
        QTest::newRow("keep with an empty time") << QStringList { out, QStringLiteral("--keep-office="),
            a } << QStringLiteral("--keep-office is a whole number of seconds, not \"\"");
        QTest::newRow("keep for a fraction") << QStringList { out, QStringLiteral("--keep-office=1.5"),
            a } << QStringLiteral("--keep-office is a whole number of seconds, not \"1.5\"");
        QTest::newRow("keep with a sign") << QStringList { out, QStringLiteral("--keep-office=+5"),
            a } << QStringLiteral("--keep-office is a whole number of seconds, not \"+5\"");
        // The digits are fine, but the number is larger than a 32-bit int can hold, whose maximum
        // is 2147483647. It must be refused and not wrapped round or cut to the maximum.
        QTest::newRow("keep beyond a number")
            << QStringList { out, QStringLiteral("--keep-office=99999999999"), a }
            << QStringLiteral("--keep-office is a whole number of seconds, not \"99999999999\"");
        QTest::newRow("keep twice") << QStringList { out, QStringLiteral("--keep-office"),
            QStringLiteral("--keep-office=5"), a }
                                    << QStringLiteral("--keep-office is given more than once");
        QTest::newRow("stop with a value") << QStringList { QStringLiteral("--stop-office=now") }
                                           << QStringLiteral("--stop-office takes no value");
        QTest::newRow("stop with an output") << QStringList { QStringLiteral("--stop-office"), out }
                                             << QStringLiteral("--output cannot be given with --stop-office");
        // --quiet is allowed beside --stop-office, so the message must name --keep-office,
        // although --quiet comes first on the line.
        QTest::newRow("stop and keep") << QStringList { QStringLiteral("--quiet"),
            QStringLiteral("--stop-office"), QStringLiteral("--keep-office") }
                                       << QStringLiteral("--keep-office cannot be given with --stop-office");
        QTest::newRow("stop with a path") << QStringList { QStringLiteral("--stop-office"), a }
                                          << QStringLiteral("--stop-office takes no workbook or folder");
        // The check must look at what the link leads to. Writing to /dev/null would succeed, so a
        // test for write access alone would let this output through.
        QTest::newRow("output links to a device") << QStringList { QStringLiteral("--output=DIR/device.xls"),
            a } << QStringLiteral("the output exists and is not a regular file: DIR/device.xls");
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            BatchOptions::parse(expand(arguments));
            // Reached when parse returns without throwing. QFAIL records the failure and leaves
            // the function with a return, so the catch below does not see it.
            QFAIL("accepted");
        } catch (const UsageError& error) {
            // Compares the whole message, so any change of wording in the parser needs the same
            // change in the table. The expected text goes through expand because messages quote
            // the real folder.
            QCOMPARE(error.message(), expand({ message }).first());
            QVERIFY(!error.message().contains(QLatin1Char('\n')));
        }
    }

    // Checks the refusal of an output folder that exists but cannot be written to. It stands apart
    // from refused_data because the permissions have to change around the call.
    void unwritableFolder()
    {
        // Permission bits do not hold back the superuser, so parse would find the folder writable
        // and the test would fail for no fault of the parser. This is common when tests run in a
        // container.
        if (::geteuid() == 0)
            QSKIP("the superuser may write everywhere");
        const QString locked = m_dir.filePath(QStringLiteral("locked"));
        // Leaves the owner the right to list and enter the folder but not to create files in it,
        // so the folder is still found and only writing is ruled out.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        try {
            BatchOptions::parse(
                { QStringLiteral("--output=") + locked + QStringLiteral("/out.ods"), QStringLiteral("a") });
            QFAIL("accepted");
        } catch (const UsageError& error) {
            QCOMPARE(error.message(), QStringLiteral("cannot write to the output folder: ") + locked);
        }
        // Gives the owner write access again, so that later tests and the clean-up by
        // QTemporaryDir meet an ordinary folder.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header; without it
// the slots could not be found and the program would not link.
QTEST_GUILESS_MAIN(TestBatchOptions)
#include "TestBatchOptions.moc"
