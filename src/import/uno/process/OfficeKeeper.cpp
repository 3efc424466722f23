#include "import/uno/process/OfficeKeeper.h"

#include "import/uno/process/OfficeProcess.h"

#include <chrono>
#include <csignal>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <thread>

namespace OfficeKeeper {

namespace {

using namespace std::chrono_literals;

QString watcherLock(const QString& profileDir)
{
    return profileDir + QStringLiteral("/mergeloft-keeper.lock");
}

bool waitUntilGone(const OfficeProcess& process, std::chrono::milliseconds limit)
{
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
        if (process.processes().isEmpty())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return process.processes().isEmpty();
}

/// Starts a fresh office and returns its main process once it runs; 0 when it does not come up.
qint64 startFresh(const OfficeProcess& fresh)
{
    try {
        fresh.start();
    } catch (const std::exception&) {
        return 0;
    }
    for (auto waited = 0ms; waited < 10s; waited += 100ms) {
        if (const qint64 pid = fresh.mainPid()) {
            fresh.recordPid(pid);
            return pid;
        }
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

} // namespace

QString programName()
{
    return QStringLiteral("mergeloft-office-keeper");
}

QString profileLock(const QString& profileDir)
{
    return profileDir + QStringLiteral(".lock");
}

bool heldByWatcher(const QString& profileDir)
{
    const QLockFile lock(profileLock(profileDir));
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) && application == programName();
}

bool endOffice(const OfficeProcess& process)
{
    if (process.signalAll(SIGTERM) == 0)
        return false;
    if (!waitUntilGone(process, 5s)) {
        process.signalAll(SIGKILL);
        waitUntilGone(process, 5s);
    }
    return true;
}

bool isWatched(const QString& profileDir)
{
    QLockFile lock(watcherLock(profileDir));
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}

bool startWatcher(const QString& program, const QString& profileDir)
{
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({ profileDir });
    process.setWorkingDirectory(QStringLiteral("/"));
    // Nothing of the run's: a caller reading its output to the end must not wait for the watcher.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

KeptOffice::Stop stop(const QString& profileDir)
{
    QLockFile lock(profileLock(profileDir));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        // A lock that cannot even be made: no run could have used the profile.
        return lock.error() == QLockFile::LockFailedError ? KeptOffice::Stop::InUse
                                                          : KeptOffice::Stop::NoneRunning;
    }
    const bool ended = endOffice(OfficeProcess(QString(), profileDir, true));
    KeptOffice::remove(profileDir);
    return ended ? KeptOffice::Stop::Ended : KeptOffice::Stop::NoneRunning;
}

void watch(const QString& profileDir, qint64 renewAboveKb)
{
    QLockFile watching(watcherLock(profileDir));
    watching.setStaleLockTime(0);
    if (!watching.tryLock(0))
        return;
    // Only the pipe, which follows from the profile, matters for finding the office's processes.
    const OfficeProcess process(QString(), profileDir, true);
    QLockFile runs(profileLock(profileDir));
    runs.setStaleLockTime(0);
    // What was recorded when the office was last renewed: until a run keeps it again, it is left as it is.
    std::optional<KeptOffice::State> renewed;
    const auto look = [&] {
        const std::optional<KeptOffice::State> state = KeptOffice::read(profileDir);
        const bool alive = state && process.isMainProcess(state->officePid);
        qint64 residentKb = 0;
        if (alive && state != renewed) {
            if (const auto usage = OfficeProcess::usage(state->officePid))
                residentKb = usage->residentKb;
        }
        return std::pair { state,
            KeptOffice::watch(state, alive, QDateTime::currentMSecsSinceEpoch(), residentKb, renewAboveKb) };
    };
    for (;;) {
        auto [state, next] = look();
        if (next.action == KeptOffice::Watch::Action::Wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(next.waitMs));
            continue;
        }
        // A lock that cannot even be made keeps every run off the profile, so none uses the office.
        if (!runs.tryLock(0) && runs.error() == QLockFile::LockFailedError) {
            std::this_thread::sleep_for(std::chrono::milliseconds(KeptOffice::PollMs));
            continue;
        }
        // A run may have kept the office again before the lock was ours.
        std::tie(state, next) = look();
        if (next.action == KeptOffice::Watch::Action::Wait) {
            runs.unlock();
            continue;
        }
        if (next.action == KeptOffice::Watch::Action::Renew) {
            endOffice(process);
            // Started as the run that kept it started it; the next run finds it up or coming up.
            const OfficeProcess fresh(state->soffice, profileDir, state->headless);
            if (const qint64 pid = startFresh(fresh)) {
                state->officePid = pid;
                if (KeptOffice::write(profileDir, *state)) {
                    renewed = state;
                    runs.unlock();
                    continue;
                }
            }
            endOffice(process);
        }
        if (next.action == KeptOffice::Watch::Action::End)
            endOffice(process);
        if (state)
            KeptOffice::remove(profileDir);
        // Before the runs' lock: a run that then finds no watcher starts one.
        watching.unlock();
        runs.unlock();
        return;
    }
}

} // namespace OfficeKeeper
