#include "import/uno/HeadlessOffice.h"

#include "import/CalcApi.h"
#include "import/PoolLimits.h"
#include "import/ReadAhead.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/process/OfficeKeeper.h"
#include "import/uno/ReadingPool.h"

#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

/// How long a run waits for the watcher that holds its profile's lock: ending or renewing the office
/// takes the watcher seconds, and a run that gave up on it would start a second office beside the kept one.
constexpr int WatcherWaitMs = 30000;

/// The profile of the office at this place in the pool.
QString ownProfile(int member = 1)
{
    const QString profile
        = QDir::cleanPath(QFileInfo(HeadlessOffice::options().profileDir).absoluteFilePath());
    return member == 1 ? profile : ReadingPool::memberProfile(profile, member);
}

/// Takes the profile's lock; waits while the watcher holds it to end or renew the office, which it does
/// in seconds, rather than take another profile as for a run holding it.
bool lockProfile(QLockFile& lock, const QString& profile)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError || !OfficeKeeper::heldByWatcher(profile))
        return false;
    return lock.tryLock(WatcherWaitMs);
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
    // An unset variable reads as empty and so means headless; " No " is trimmed and lowered, and
    // turns it off.
    options.headless = !(headless == QLatin1String("0") || headless == QLatin1String("false")
        || headless == QLatin1String("no"));
    if (options.profileDir.isEmpty())
        options.profileDir = defaultProfileDir();
    return options;
}

namespace {

/// An office of the batch program's pool: on the profile of its place, kept with the merging office.
class PoolMember : public ReadingPool::Member
{
public:
    PoolMember(const QString& keeper, int place)
        : m_office(keeper, place)
    { }
    OfficeConnection& connection() override { return m_office.backend().connection(); }
    std::optional<MergeOffice::NotKept> keep(int seconds) override { return m_office.keep(seconds); }

private:
    HeadlessOffice m_office;
};

} // namespace

HeadlessOffice::HeadlessOffice(QString keeper, int member, int readers)
    : m_keeper(std::move(keeper))
    , m_readers(readers)
{
    OfficeOptions options = HeadlessOffice::options();
    // Nothing of the user's is open in it: should this program be killed, its office goes too.
    options.endsWithProgram = true;
    const QString profile = ownProfile(member);
    QDir().mkpath(QFileInfo(profile).absolutePath());
    m_lock = std::make_unique<QLockFile>(OfficeKeeper::profileLock(profile));
    m_lock->setStaleLockTime(0);
    if (lockProfile(*m_lock, profile)) {
        m_profile = profile;
        options.profileDir = profile;
    } else {
        m_lock.reset();
        m_temporaryProfile
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mergeloft-batch-XXXXXX"));
        if (m_temporaryProfile->isValid())
            options.profileDir = m_temporaryProfile->filePath(QStringLiteral("profile"));
    }
    m_backend = std::make_unique<OfficeBackend>(options);
    m_stacker = std::make_unique<OfficeSheetStacker>(*m_backend);
    m_contents = std::make_unique<OfficeContentsSheet>(*m_backend);
    if (m_lock)
        takeOverKept();
}

HeadlessOffice::~HeadlessOffice()
{
    m_pool.reset();
    m_stacker.reset();
    m_contents.reset();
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
    // The process id alone is not enough, as the system may have given it to another process since
    // it was recorded.
    const bool alive = state && process.isMainProcess(state->officePid);
    switch (KeptOffice::onStart(state, alive, m_backend->sofficePath(), process.headless())) {
    case KeptOffice::Found::Nothing:
        break;
    case KeptOffice::Found::Replace:
        // The old office ends before its record goes, and before this run starts its own on the
        // same profile.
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

int HeadlessOffice::readAhead(
    const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions)
{
    if (slices.isEmpty() || m_pool)
        return 0;
    m_pool = std::make_unique<ReadingPool>(*m_backend, ownProfile(),
        [keeper = m_keeper, first = m_readers](int place) -> std::unique_ptr<ReadingPool::Member> {
            // The pool numbers its offices from 2.
            return std::make_unique<PoolMember>(keeper, place - 2 + first);
        });
    return m_pool->start(slices, kept, questions);
}

int HeadlessOffice::workbooksReadAhead() const
{
    return m_pool ? m_pool->workbooksReadAhead() : 0;
}

std::optional<MergeOffice::NotKept> HeadlessOffice::keep(int seconds)
{
    const std::optional<NotKept> notKept = keepThis(seconds);
    const std::optional<NotKept> poolNotKept = m_pool ? m_pool->keep(seconds) : std::nullopt;
    return notKept ? notKept : poolNotKept;
}

std::optional<MergeOffice::NotKept> HeadlessOffice::keepThis(int seconds)
{
    if (!m_lock)
        return NotKept { NotKept::Reason::InUse, {} };
    if (m_keeper.isEmpty())
        return MergeOffice::keep(seconds);
    try {
        if (!m_backend->leaveIdle())
            return std::nullopt;
    } catch (const OfficeLost&) {
        return std::nullopt;
    } catch (const Failure& failure) {
        return NotKept { NotKept::Reason::Refused, failure.description() };
    }
    const qint64 pid = m_backend->officePid();
    if (pid == 0)
        return std::nullopt;
    const KeptOffice::State state { pid, KeptOffice::deadline(QDateTime::currentMSecsSinceEpoch(), seconds),
        m_backend->sofficePath(), m_backend->connection().process().headless(), false };
    if (!KeptOffice::write(m_profile, state))
        return NotKept { NotKept::Reason::StateNotWritten, m_profile };
    if (!OfficeKeeper::isWatched(m_profile) && !OfficeKeeper::startWatcher(m_keeper, m_profile)) {
        KeptOffice::remove(m_profile);
        return NotKept { NotKept::Reason::WatcherNotStarted, m_keeper };
    }
    m_backend->connection().process().release();
    m_kept = true;
    return std::nullopt;
}

KeptOffice::Stop HeadlessOffice::stopKept()
{
    KeptOffice::Stop result = OfficeKeeper::stop(ownProfile());
    for (int member = 2; member <= PoolLimits::MostOffices; ++member) {
        if (!QFileInfo::exists(ownProfile(member)))
            continue;
        const KeptOffice::Stop stopped = OfficeKeeper::stop(ownProfile(member));
        if (stopped == KeptOffice::Stop::InUse || result == KeptOffice::Stop::NoneRunning)
            result = result == KeptOffice::Stop::InUse ? result : stopped;
    }
    return result;
}

void HeadlessOffice::store(CalcDocument& document, const QString& path)
{
    m_backend->store(document, path);
}

void HeadlessOffice::close(CalcDocument& document)
{
    m_backend->close(document);
}
