#pragma once

#include "import/KeptOffice.h"

#include <QString>

class OfficeProcess;

/**
 * @brief The processes and locks around a kept office: ending it, and the watcher that ends it on time.
 *
 * No UNO here: the watcher is a small program of its own (mergeloft-office-keeper). A run holds the
 * profile's lock while it uses the office; the watcher takes that lock before it ends the office, and
 * holds a lock of its own for as long as it watches, so that one watcher at most watches a profile.
 */
namespace OfficeKeeper {

/// The watcher program's file name; it lies beside mergeloft-batch.
QString programName();
/// The lock a run holds while it uses the profile's office.
QString profileLock(const QString& profileDir);
/// Whether the watcher holds that lock, as it does while it ends or renews the office.
bool heldByWatcher(const QString& profileDir);

/// Asks every process of the office to terminate, kills those left after a few seconds and waits for
/// them to be gone. Returns whether there was any.
bool endOffice(const OfficeProcess& process);

/// Whether a watcher watches the profile.
bool isWatched(const QString& profileDir);
/// Starts a watcher for the profile, detached from this program; false when it cannot be started.
bool startWatcher(const QString& program, const QString& profileDir);

/// Ends the profile's office at once, unless a run is using it.
KeptOffice::Stop stop(const QString& profileDir);

/**
 * The watcher: waits until the recorded deadline and ends the office then, never while a run holds the
 * profile's lock. Meanwhile it replaces an office that holds more than @p renewAboveKb of memory by a
 * fresh one, with the same lock taken, once after each run that kept it. Returns once it has ended the
 * office, the office is gone, nothing is kept any more, or another watcher watches the profile.
 */
void watch(const QString& profileDir, qint64 renewAboveKb = KeptOffice::RenewAboveKb);

} // namespace OfficeKeeper
