#include "import/uno/HeadlessOffice.h"

#include "import/CalcApi.h"
#include "import/PoolLimits.h"
#include "import/ReadAhead.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/process/OfficeKeeper.h"
#include "import/uno/SheetCarrier.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <thread>

namespace {

/// How long a run waits for the watcher that holds its profile's lock: ending or renewing the office
/// takes the watcher seconds, and a run that gave up on it would start a second office beside the kept one.
constexpr int WatcherWaitMs = 30000;

/// The profile of the office at this place in the pool.
QString ownProfile(int member = 1)
{
    const QString profile
        = QDir::cleanPath(QFileInfo(HeadlessOffice::options().profileDir).absoluteFilePath());
    return member == 1 ? profile : profile + QStringLiteral("-%1").arg(member);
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
    options.headless = !(headless == QLatin1String("0") || headless == QLatin1String("false")
        || headless == QLatin1String("no"));
    if (options.profileDir.isEmpty())
        options.profileDir = defaultProfileDir();
    return options;
}

/// An office of the pool reading a slice ahead, on a thread of its own, until it is ended or kept.
class HeadlessOffice::Reader
{
public:
    /// @p numbers: the number ReadAhead::expect() gave each of the @p parts.
    Reader(const QString& keeper, int member, QList<SheetCarrier::Part> parts, QList<int> numbers,
        std::shared_ptr<ReadAhead> readAhead, bool kept, ReadAhead::Questions questions)
        : m_readAhead(std::move(readAhead))
        , m_kept(kept)
        , m_questions(questions)
        , m_parts(std::move(parts))
        , m_numbers(std::move(numbers))
    {
        m_thread = std::thread([this, keeper, member] { run(keeper, member); });
    }
    ~Reader() { finish(std::nullopt); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// Stops the reading, then ends the office or keeps it so many seconds; returns why it was not kept.
    std::optional<NotKept> finish(std::optional<int> keepSeconds)
    {
        if (!m_thread.joinable())
            return m_notKept;
        m_stop = true;
        {
            const std::lock_guard lock(m_mutex);
            m_keepSeconds = keepSeconds;
            m_finished = true;
        }
        m_changed.notify_all();
        m_thread.join();
        return m_notKept;
    }

private:
    void run(const QString& keeper, int member)
    {
        std::optional<HeadlessOffice> office;
        qsizetype delivered = 0;
        try {
            office.emplace(keeper, member);
            SheetCarrier::build(office->m_backend->connection(), m_parts, m_questions, m_stop,
                [&](qsizetype part, ReadAhead::Carrier carrier) {
                    m_readAhead->deliver(m_numbers[part], std::move(carrier));
                    delivered = part + 1;
                });
        } catch (...) {
            // The office did not start, or the reading failed otherwise.
        }
        // What was not read the merging office opens itself, and must not wait for.
        for (; delivered < m_parts.size(); ++delivered)
            m_readAhead->deliver(m_numbers[delivered], ReadAhead::Carrier {});
        // An office that will not be kept gives the merge its core and memory back at once.
        if (!m_kept)
            office.reset();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
        if (office && m_keepSeconds)
            m_notKept = office->keep(*m_keepSeconds);
    }

    std::shared_ptr<ReadAhead> m_readAhead;
    const bool m_kept;
    const ReadAhead::Questions m_questions;
    const QList<SheetCarrier::Part> m_parts;
    const QList<int> m_numbers;
    std::atomic_bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    std::optional<int> m_keepSeconds;
    std::optional<NotKept> m_notKept;
    std::thread m_thread;
};

HeadlessOffice::HeadlessOffice(QString keeper, int member)
    : m_keeper(std::move(keeper))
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
    m_kit = std::make_unique<SpreadsheetKit>(*m_backend);
    m_stacker = std::make_unique<OfficeSheetStacker>(*m_backend);
    m_contents = std::make_unique<OfficeContentsSheet>(*m_backend);
    if (m_lock)
        takeOverKept();
}

HeadlessOffice::~HeadlessOffice()
{
    m_readers.clear();
    m_kit.reset();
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

int HeadlessOffice::readAhead(
    const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions)
{
    if (slices.isEmpty() || !m_readers.isEmpty())
        return 0;
    m_carriers
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mergeloft-read-ahead-XXXXXX"));
    if (!m_carriers->isValid())
        return 0;
    m_readAhead = std::make_shared<ReadAhead>();
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const int member = static_cast<int>(i) + 2;
        QList<SheetCarrier::Part> parts;
        QList<int> numbers;
        for (const QStringList& paths : slices[i]) {
            numbers << m_readAhead->expect(paths);
            parts << SheetCarrier::Part { paths,
                m_carriers->filePath(
                    QStringLiteral("office-%1-part-%2.ods").arg(member).arg(parts.size() + 1)) };
        }
        m_readers << std::make_shared<Reader>(m_keeper, member, parts, numbers, m_readAhead, kept, questions);
    }
    m_backend->setReadAhead(m_readAhead);
    return static_cast<int>(slices.size());
}

int HeadlessOffice::workbooksReadAhead() const
{
    return m_readAhead ? m_readAhead->carriedCount() : 0;
}

std::optional<MergeOffice::NotKept> HeadlessOffice::keep(int seconds)
{
    std::optional<NotKept> notKept = keepThis(seconds);
    for (const std::shared_ptr<Reader>& reader : std::as_const(m_readers)) {
        const std::optional<NotKept> readerNotKept = reader->finish(seconds);
        if (!notKept)
            notKept = readerNotKept;
    }
    return notKept;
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
    m_kit->store(document, path);
}

void HeadlessOffice::close(CalcDocument& document)
{
    m_kit->close(document);
}
