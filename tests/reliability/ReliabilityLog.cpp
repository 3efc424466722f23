#include "reliability/ReliabilityLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString CorpusSection = QStringLiteral("corpus");
const QString FaultSection = QStringLiteral("office");
const QString SettingsSection = QStringLiteral("settings");

QString seconds(qint64 milliseconds)
{
    return QString::number(static_cast<double>(milliseconds) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

/// A table cell: no line breaks, no bars, the office's control characters shown.
QString cell(QString text)
{
    text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

/// The corpus folder in a path, for a table that does not depend on where the test ran.
QString shortened(QString text)
{
    static const QRegularExpression scratch(QStringLiteral("/[^ \"]*/TestReliability-[^/ \"]+/"));
    text.replace(scratch, QStringLiteral("…/"));
    static const QRegularExpression longPath(QStringLiteral("(d{59}/)+f+\\.xlsx"));
    text.replace(longPath, QStringLiteral("ddd…/fff….xlsx"));
    return text;
}

} // namespace

void ReliabilityLog::addTiming(const QString& what, qint64 milliseconds)
{
    m_timings.append({ what, milliseconds });
}

void ReliabilityLog::addCase(const QString& run, const CorpusCase& entry, const CaseResult& outcome)
{
    Row row;
    row.section = CorpusSection;
    row.name = entry.id;
    row.what = entry.what;
    row.outcome = outcome.problems.isEmpty()
        ? outcome.outcome
        : QStringLiteral("**FAILED**: %1 (%2)")
              .arg(outcome.problems.join(QStringLiteral("; ")), outcome.outcome);
    row.run = run;
    row.reports = static_cast<int>(outcome.reports.size());
    row.note = entry.note;
    m_rows.append(row);
}

void ReliabilityLog::addRun(const QString& run, const CorpusRunResult& result)
{
    m_runs.append({ run, result.reports, static_cast<int>(result.changedFiles.size()),
        result.leftoverDocuments, result.milliseconds });
    QStringList general;
    for (const QString& problem : result.problems) {
        bool ofCase = false;
        for (const CaseResult& outcome : result.cases)
            ofCase = ofCase || problem.startsWith(outcome.id + QStringLiteral(": "));
        if (!ofCase)
            general.append(problem);
    }
    if (!general.isEmpty()) {
        Row row;
        row.section = CorpusSection;
        row.name = QStringLiteral("(run \"%1\")").arg(run);
        row.what = QStringLiteral("the run as a whole");
        row.outcome = QStringLiteral("**FAILED**: ") + general.join(QStringLiteral("; "));
        row.run = run;
        m_rows.append(row);
    }
}

void ReliabilityLog::addWalk(const CorpusCase& entry, const QString& outcome, qint64 milliseconds)
{
    Row row;
    row.section = CorpusSection;
    row.name = entry.id;
    row.what = entry.what;
    row.outcome = outcome;
    row.run = QStringLiteral("walk");
    m_rows.append(row);
    m_runs.append({ QStringLiteral("walk"), 0, 0, 0, milliseconds });
}

void ReliabilityLog::addSkipped(const CorpusCase& entry, const QString& reason)
{
    Row row;
    row.section = CorpusSection;
    row.name = entry.id;
    row.what = entry.what;
    row.outcome = QStringLiteral("not tried: ") + reason;
    row.note = entry.note;
    m_rows.append(row);
}

void ReliabilityLog::addChildCase(const CorpusCase& entry, const QString& childOutput, qint64 milliseconds)
{
    RunFigures figures { QStringLiteral("without root"), 0, 0, 0, milliseconds };
    for (const QString& line : childOutput.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.value(0) == QLatin1String("CASE") && fields.size() >= 4) {
            Row row;
            row.section = CorpusSection;
            row.name = fields[1];
            row.what = fields[1] == entry.id ? entry.what : QStringLiteral("an ordinary workbook beside it");
            row.reports = fields[2].toInt();
            row.outcome = fields[3];
            row.run = figures.run;
            row.note = fields[1] == entry.id ? entry.note : QString();
            if (fields[1] == entry.id)
                m_rows.append(row);
        } else if (fields.value(0) == QLatin1String("RUN") && fields.size() >= 4) {
            figures.reports = fields[1].toInt();
            figures.changedFiles = fields[2].toInt();
            figures.leftoverDocuments = fields[3].toInt();
        }
    }
    m_runs.append(figures);
}

void ReliabilityLog::addFault(const QString& fault, const QString& outcome, int reports, qint64 milliseconds)
{
    Row row;
    row.section = FaultSection;
    row.name = fault;
    row.outcome = outcome;
    row.reports = reports;
    row.time = seconds(milliseconds);
    m_rows.append(row);
}

void ReliabilityLog::addSettingsFault(const QString& fault, const QString& outcome, int reports)
{
    Row row;
    row.section = SettingsSection;
    row.name = fault;
    row.outcome = outcome;
    row.reports = reports;
    m_rows.append(row);
}

QString ReliabilityLog::markdown() const
{
    int reports = 0;
    int changed = 0;
    int leftover = 0;
    for (const RunFigures& run : m_runs) {
        reports += run.reports;
        changed += run.changedFiles;
        leftover += run.leftoverDocuments;
    }
    for (const Row& row : m_rows) {
        if (row.section != CorpusSection)
            reports += row.reports;
    }

    QString text;
    text += QStringLiteral(
        "# Reliability\n\n"
        "Generated by the `TestReliability` test (tests/reliability) when run with "
        "`MERGELOFT_WRITE_RELIABILITY_DOC=1`; do not edit by hand. The corpus is made afresh by "
        "tests/corpus for every run and imported through the main window into a real headless "
        "office.\n\n");
    text += QStringLiteral(
        "## Figures\n\n"
        "| Cases tried | Reports produced | Files changed | Hangs | Leftover office documents |\n"
        "|---|---|---|---|---|\n");
    text += QStringLiteral("| %1 | %2 | %3 | 0 | %4 |\n\n")
                .arg(m_rows.size())
                .arg(reports)
                .arg(changed)
                .arg(leftover);
    text += QStringLiteral(
        "Every run returned (each operation on the office has a time limit); a hang would have "
        "stopped the test before this table was written.\n\n");

    text += QStringLiteral(
        "## Bad-input corpus\n\n| Case | What it is | Run | Reports | Outcome |\n|---|---|---|---|---|\n");
    QStringList notes;
    for (const Row& row : m_rows) {
        if (row.section != CorpusSection)
            continue;
        text += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                    .arg(cell(row.name), cell(row.what), cell(row.run))
                    .arg(row.reports)
                    .arg(cell(shortened(row.outcome)));
        const QString note = QStringLiteral("- %1: %2").arg(row.name, shortened(row.note));
        if (!row.note.isEmpty() && !notes.contains(note))
            notes.append(note);
    }
    if (!notes.isEmpty())
        text += QStringLiteral("\nNotes:\n\n") + notes.join(QLatin1Char('\n')) + QLatin1Char('\n');

    text += QStringLiteral("\n### Runs\n\n| Run | Reports | Files changed | Leftover documents | Wall time "
                           "|\n|---|---|---|---|---|\n");
    for (const RunFigures& run : m_runs) {
        text += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                    .arg(cell(run.run))
                    .arg(run.reports)
                    .arg(run.changedFiles)
                    .arg(run.leftoverDocuments)
                    .arg(seconds(run.milliseconds));
    }

    text += QStringLiteral(
        "\n## Office faults\n\n| Fault | Reports | Outcome | Wall time |\n|---|---|---|---|\n");
    for (const Row& row : m_rows) {
        if (row.section == FaultSection)
            text += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                        .arg(cell(row.name))
                        .arg(row.reports)
                        .arg(cell(shortened(row.outcome)), row.time);
    }

    text += QStringLiteral(
        "\n## Settings faults\n\nStart-up with a broken settings store, then a workbook added "
        "with the file dialog and imported.\n\n| Fault | Reports | Outcome |\n|---|---|---|\n");
    for (const Row& row : m_rows) {
        if (row.section == SettingsSection)
            text += QStringLiteral("| %1 | %2 | %3 |\n")
                        .arg(cell(row.name))
                        .arg(row.reports)
                        .arg(cell(shortened(row.outcome)));
    }

    if (!m_timings.isEmpty()) {
        text += QStringLiteral("\n## Other wall times\n\n");
        for (const auto& [what, milliseconds] : m_timings)
            text += QStringLiteral("- %1: %2\n").arg(what, seconds(milliseconds));
    }
    return text;
}

QString ReliabilityLog::writeIfAsked() const
{
    if (qEnvironmentVariable("MERGELOFT_WRITE_RELIABILITY_DOC") != QLatin1String("1"))
        return {};
    const QString path = QStringLiteral(MERGELOFT_SOURCE_DIR "/docs/reliability.md");
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(markdown().toUtf8());
    return file.commit() ? path : QString();
}
