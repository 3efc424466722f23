#include "import/uno/HeadlessOffice.h"

#include "import/CalcApi.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/process/OfficeKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString ownProfile()
{
    return QDir::cleanPath(QFileInfo(HeadlessOffice::options().profileDir).absoluteFilePath());
}

/// Takes the profile's lock; waits while the watcher holds it to end or renew the office, which it does
/// in seconds, rather than take another profile as for a run holding it.
bool lockProfile(QLockFile& lock, const QString& profile)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError || !OfficeKeeper::heldByWatcher(profile))
        return false;
    constexpr int watcherAtMostMs = 30000;
    return lock.tryLock(watcherAtMostMs);
}

} // namespace

QString HeadlessOffice::defaultProfileDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/mergeloft/batch-office-profile");
}

OfficeOptions HeadlessOffice::options()
{
    OfficeOptions options = OfficeOptions::fromEnvironment();
    const QString headless = qEnvironmentVariable("MERGELOFT_OFFICE_HEADLESS").trimmed().toLower();
    options.headless = !(headless == QLatin1String("0") || headless == QLatin1String("false")
        || headless == QLatin1String("no"));
    if (options.profileDir.isEmpty())
        options.profileDir = defaultProfileDir();
    return options;
}

HeadlessOffice::HeadlessOffice(QString keeper)
    : m_keeper(std::move(keeper))
{
    OfficeOptions options = HeadlessOffice::options();
    const QString profile = ownProfile();
    QDir().mkpath(QFileInfo(profile).absolutePath());
    m_lock = std::make_unique<QLockFile>(OfficeKeeper::profileLock(profile));
    m_lock->setStaleLockTime(0);
    if (lockProfile(*m_lock, profile)) {
        m_profile = profile;
    } else {
        m_lock.reset();
        m_temporaryProfile
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mergeloft-batch-XXXXXX"));
        if (m_temporaryProfile->isValid())
            options.profileDir = m_temporaryProfile->filePath(QStringLiteral("profile"));
    }
    m_backend = std::make_unique<OfficeBackend>(options);
    m_kit = std::make_unique<SpreadsheetKit>(*m_backend);
    m_stacker = std::make_unique<OfficeSheetStacker>(*m_backend);
    if (m_lock)
        takeOverKept();
}

HeadlessOffice::~HeadlessOffice()
{
    m_kit.reset();
    m_stacker.reset();
    if (!m_kept) {
        m_backend->shutDownOffice();
        if (m_lock)
            KeptOffice::remove(m_profile);
    }
    // A kept office only loses its connection here.
    m_backend.reset();
}

void HeadlessOffice::takeOverKept()
{
    std::optional<KeptOffice::State> state = KeptOffice::read(m_profile);
    const OfficeProcess& process = m_backend->connection().process();
    const bool alive = state && process.isMainProcess(state->officePid);
    switch (KeptOffice::onStart(state, alive, m_backend->sofficePath(), process.headless())) {
    case KeptOffice::Found::Nothing:
        break;
    case KeptOffice::Found::Replace:
        OfficeKeeper::endOffice(process);
        KeptOffice::remove(m_profile);
        break;
    case KeptOffice::Found::Gone:
        KeptOffice::remove(m_profile);
        break;
    case KeptOffice::Found::Reuse:
        // Should this run die before it leaves the office idle again, no one trusts the office after it.
        state->inUse = true;
        KeptOffice::write(m_profile, *state);
        m_reusesKept = true;
        break;
    }
}

QString HeadlessOffice::keep(int seconds)
{
    if (!m_lock)
        return QStringLiteral("the office is in use by another run; this run's office is not kept");
    if (m_keeper.isEmpty())
        return MergeOffice::keep(seconds);
    try {
        if (!m_backend->leaveIdle())
            return QString();
    } catch (const OfficeLost&) {
        return QString();
    } catch (const Failure& failure) {
        return QStringLiteral("the office is not kept: %1").arg(failure.description());
    }
    const qint64 pid = m_backend->officePid();
    if (pid == 0)
        return QString();
    const KeptOffice::State state { pid, KeptOffice::deadline(QDateTime::currentMSecsSinceEpoch(), seconds),
        m_backend->sofficePath(), m_backend->connection().process().headless(), false };
    if (!KeptOffice::write(m_profile, state))
        return QStringLiteral("the office is not kept: cannot write to %1")
            .arg(QDir::toNativeSeparators(m_profile));
    if (!OfficeKeeper::isWatched(m_profile) && !OfficeKeeper::startWatcher(m_keeper, m_profile)) {
        KeptOffice::remove(m_profile);
        return QStringLiteral("the office is not kept: %1 cannot be started")
            .arg(QDir::toNativeSeparators(m_keeper));
    }
    m_kept = true;
    return QString();
}

KeptOffice::Stop HeadlessOffice::stopKept()
{
    return OfficeKeeper::stop(ownProfile());
}

void HeadlessOffice::store(CalcDocument& document, const QString& path)
{
    m_kit->store(document, path);
}

void HeadlessOffice::close(CalcDocument& document)
{
    m_kit->close(document);
}
