#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

/**
 * @brief The office as a process: where it is installed, its profile and pipe, starting and killing it.
 *
 * No UNO here. The office is recognised by its --accept argument, which names our pipe.
 */
class OfficeProcess
{
public:
    OfficeProcess(QString soffice, QString profileDir, bool headless);

    /// The configured soffice if given (empty when it is not executable), else one from PATH or the usual
    /// folders.
    static QString locate(const QString& configured);
    /// "mergeloft/office-profile" under the user's data folder.
    static QString defaultProfileDir();
    /// A pipe name private to the user and the profile.
    static QString pipeNameFor(const QString& profileDir);
    /// Whether `soffice --version` answers within a few seconds.
    static bool answersVersion(const QString& soffice);

    const QString& soffice() const { return m_soffice; }
    const QString& profileDir() const { return m_profileDir; }
    const QString& pipeName() const { return m_pipeName; }
    bool headless() const { return m_headless; }
    /// The connection description for the UNO connector, "pipe,name=...".
    QString connectDescription() const;
    QStringList arguments() const;

    /// Writes a first-start configuration into a profile that has none, so no dialog greets the user.
    void seedProfile() const;
    /**
     * An office started while this is set ends by itself, with every process it started, soon after this
     * program is gone however it ended (a killed program included), unless it was released first. A small
     * guardian process, forked from this one, watches the program through a pipe. Off by default: the
     * window's office holds the user's documents and outlives the window.
     */
    void setEndsWithProgram(bool ends) { m_endsWithProgram = ends; }
    bool endsWithProgram() const { return m_endsWithProgram; }
    /// Lets the office started last outlive this program (a kept office): its guardian goes away.
    void release() const;
    /// Starts the office detached from this program; throws Failure when it cannot be started.
    void start() const;
    /// Live processes (zombies excluded) started to accept on our pipe, the main office process first.
    QList<qint64> processes() const;
    /// The office proper (soffice.bin), 0 when it is not running.
    qint64 mainPid() const;
    /// Whether the process is the office proper of our pipe: mainPid() for a process id seen before, at the
    /// cost of reading that one process's files.
    bool isMainProcess(qint64 pid) const;

    /// What /proc shows of a running process.
    struct Usage
    {
        /// CPU time used so far, user and system, all its threads.
        std::chrono::nanoseconds cpu {};
        /// Stopped by a signal or a tracer.
        bool stopped = false;
        /// Resident memory.
        qint64 residentKb = 0;
    };
    /// Safe to call from any thread; std::nullopt when no such process runs (zombies included).
    static std::optional<Usage> usage(qint64 pid);

    /// Records the running office's process id in the profile folder.
    void recordPid(qint64 pid) const;
    qint64 recordedPid() const;
    /// Sends the signal to every process of our office (the recorded one included when it is still ours).
    /// Safe to call from any thread. Returns how many processes were signalled.
    int signalAll(int signal) const;

private:
    bool isOurs(qint64 pid, bool* mainProcess) const;
    void startGuarded() const;

    /// This program's end of the pipe the guardian of the office started last watches.
    class Guard;

    QString m_soffice;
    QString m_profileDir;
    QString m_pipeName;
    bool m_headless;
    bool m_endsWithProgram = false;
    std::shared_ptr<Guard> m_guard;
};
