#pragma once

#include "corpus/Corpus.h"
#include "reliability/ReliabilityRun.h"

#include <QList>
#include <QString>

/**
 * @brief Collects every case the reliability test tried with its outcome, and writes them as a table.
 *
 * The table goes to docs/reliability.md only when MERGELOFT_WRITE_RELIABILITY_DOC=1, so ordinary test
 * runs leave the source tree alone.
 */
class ReliabilityLog
{
public:
    void addTiming(const QString& what, qint64 milliseconds);
    void addCase(const QString& run, const CorpusCase& entry, const CaseResult& outcome);
    void addRun(const QString& run, const CorpusRunResult& result);
    void addWalk(const CorpusCase& entry, const QString& outcome, qint64 milliseconds);
    void addSkipped(const CorpusCase& entry, const QString& reason);
    /// A case tried by a child process, from the lines it printed (see ReliabilityChild).
    void addChildCase(const CorpusCase& entry, const QString& childOutput, qint64 milliseconds);
    void addFault(const QString& fault, const QString& outcome, int reports, qint64 milliseconds);
    void addSettingsFault(const QString& fault, const QString& outcome, int reports);

    /// Writes the table when asked to through the environment; returns the path written, or empty.
    QString writeIfAsked() const;
    QString markdown() const;

private:
    struct Row
    {
        QString section;
        QString name;
        QString what;
        QString outcome;
        QString run;
        int reports = 0;
        QString time;
        QString note;
    };
    struct RunFigures
    {
        QString run;
        int reports = 0;
        int changedFiles = 0;
        int leftoverDocuments = 0;
        qint64 milliseconds = 0;
    };

    QList<Row> m_rows;
    QList<RunFigures> m_runs;
    QList<std::pair<QString, qint64>> m_timings;
};
