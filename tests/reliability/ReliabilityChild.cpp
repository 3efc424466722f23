/*
 * Plays one of two roles in a process of its own and answers through standard output and the exit
 * status. The first role starts an office under a temporary home, makes two corpus cases, checks
 * that one of the files really refuses to open, imports both and prints the outcome as
 * tab-separated lines. The second clicks an option in a window built on a fake office and then
 * waits to be killed.
 */
#include "reliability/ReliabilityChild.h"

#include "base/Failure.h"
#include "base/Settings.h"
#include "corpus/Corpus.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "office/OfficeFixture.h"
#include "reliability/ReliabilityRun.h"
#include "window/Form1.h"

#include <QCoreApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <unistd.h>

namespace {

int unreadable()
{
    QTextStream out(stdout);
    // The office wants a home of its own; nobody's is not there.
    QTemporaryDir home;
    if (!home.isValid()) {
        out << "no temporary folder for the user " << ::getuid() << '\n';
        return 77;
    }
    // Set before the fixture exists, so that a process it starts inherits this home.
    qputenv("HOME", home.path().toUtf8());
    OfficeFixture office;
    try {
        office.start();
    } catch (const Failure& failure) {
        out << "no office starts for the user " << ::getuid() << ": " << failure.description() << '\n';
        return 77;
    }
    Corpus corpus(office.path(QStringLiteral("made")));
    const QStringList ids { QStringLiteral("workbook"), QStringLiteral("unreadable") };
    try {
        corpus.make(office.kit(), ids);
    } catch (const Failure& failure) {
        out << "PROBLEM\tthe cases cannot be made: " << failure.description() << '\n';
        return 1;
    }
    // A user such as root may open the file in spite of its mode; the case would then prove
    // nothing, so the status is 77 and not a failure.
    QFile probe(corpus.byId(QStringLiteral("unreadable")).path);
    if (probe.open(QIODevice::ReadOnly)) {
        out << "the file stays readable for the user " << ::getuid() << '\n';
        return 77;
    }
    const CorpusRunResult result
        = importCorpus(office.backend(), office.kit(), corpus, { corpus.byId(ids[0]), corpus.byId(ids[1]) });
    for (const CaseResult& outcome : result.cases) {
        out << "CASE\t" << outcome.id << '\t' << outcome.reports.size() << '\t'
            << (outcome.problems.isEmpty()
                       ? outcome.outcome
                       : QStringLiteral("**FAILED**: ") + outcome.problems.join(QStringLiteral("; ")))
            << '\n';
    }
    out << "RUN\t" << result.reports << '\t' << result.changedFiles.size() << '\t' << result.leftoverDocuments
        << '\n';
    for (const QString& problem : result.problems)
        out << "PROBLEM\t" << problem << '\n';
    // The cases' own problems are in this list too, each with its id in front, so it alone decides
    // the status.
    return result.problems.isEmpty() ? 0 : 1;
}

int selectOption2(const QString& folder)
{
    ScriptedDialogs dialogs;
    Settings settings(folder);
    FakeOffice office;
    Form1 form(Form1::Services { dialogs, settings, office, office, QCoreApplication::applicationDirPath() });
    form.findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
    QTextStream(stdout) << "selected" << Qt::endl;
    // A handled signal makes pause() return, hence the loop. The window and settings are never
    // destroyed in an orderly way.
    for (;;)
        ::pause();
}

} // namespace

int ReliabilityChild::run(const QByteArray& role)
{
    if (role == "unreadable")
        return unreadable();
    // The program name is argument 0, so a count of 2 leaves just the folder; without one the role
    // counts as unknown.
    if (role == "select-option2" && QCoreApplication::arguments().size() == 2)
        return selectOption2(QCoreApplication::arguments().at(1));
    QTextStream(stderr) << "unknown role " << role << '\n';
    return 2;
}
