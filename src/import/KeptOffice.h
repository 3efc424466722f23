#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

/**
 * @brief An office left running by one batch run for the next: its record, and the decisions about it.
 *
 * The record lives in the office's profile folder. The run that keeps the office writes it whole; the
 * watcher that ends the office on time reads it again and again. Nothing here touches a process or a
 * lock: whoever decides holds the profile's lock and says whether the recorded office is still alive.
 */
namespace KeptOffice {

/// What the run that kept the office recorded.
struct State
{
    /// The office proper (soffice.bin).
    qint64 officePid = 0;
    /// When the office is to be ended, in milliseconds since the epoch.
    qint64 deadline = 0;
    /// The soffice it was started from, as found.
    QString soffice;
    bool headless = true;
    /// A run has taken the office; set until that run leaves it idle again or ends it.
    bool inUse = false;

    bool operator==(const State&) const = default;
};

/// How long the watcher sleeps at most before it looks at the record again.
constexpr qint64 PollMs = 1000;
/// A kept office holding more memory than this (a large merge leaves it so) is replaced by a fresh one
/// while it waits: the office does not give back what its merges took.
constexpr qint64 RenewAboveKb = 256 * 1024;
/// An office due to end sooner than this is not worth starting anew.
constexpr qint64 RenewLeastMs = 30 * 1000;

/// The record's file in a profile folder.
QString statePath(const QString& profileDir);
QByteArray toJson(const State& state);
/// std::nullopt for anything that is not a whole record.
std::optional<State> fromJson(const QByteArray& json);
/// std::nullopt when there is none or it cannot be read.
std::optional<State> read(const QString& profileDir);
/// Replaces the record in one step: a reader sees the old one or the new one. False when it failed.
bool write(const QString& profileDir, const State& state);
void remove(const QString& profileDir);

/// When an office kept for so many seconds from now is to be ended; never overflows.
qint64 deadline(qint64 now, qint64 seconds);

/// What a run does with the office recorded on its profile.
enum class Found
{
    /// No record: as ever, an office serving the pipe is used, else one is started.
    Nothing,
    /// The recorded office is gone (or its process id is another program's now): the record is dropped.
    Gone,
    /// Alive, idle and started as this run would start it.
    Reuse,
    /// Alive but started with another soffice or display, or left in use by a run that ended without
    /// leaving it idle: it is ended first and a new one started.
    Replace,
};
Found onStart(const std::optional<State>& state, bool officeAlive, const QString& soffice, bool headless);

/// What the watcher does next.
struct Watch
{
    enum class Action
    {
        /// Look again in waitMs.
        Wait,
        /// End the office (only once the profile's lock is taken) and exit.
        End,
        /// Exit: nothing is kept, or the office is gone.
        Leave,
        /// End the office and start a fresh one in its place (only once the profile's lock is taken),
        /// record it and watch on.
        Renew,
    };
    Action action = Action::Leave;
    qint64 waitMs = 0;

    bool operator==(const Watch&) const = default;
};
/// @p residentKb: the office's resident memory, 0 when it is not to be renewed whatever it holds; renewed
/// above @p renewAboveKb.
Watch watch(const std::optional<State>& state, bool officeAlive, qint64 now, qint64 residentKb = 0,
    qint64 renewAboveKb = RenewAboveKb);

/// How ending the kept office went (mergeloft-batch --stop-office).
enum class Stop
{
    Ended,
    NoneRunning,
    /// A run is using it: it was left alone.
    InUse,
};

} // namespace KeptOffice
