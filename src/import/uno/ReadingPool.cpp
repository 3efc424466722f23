#include "import/uno/ReadingPool.h"

#include "import/uno/OfficeBackend.h"
#include "import/uno/process/OfficeKeeper.h"
#include "import/uno/SheetCarrier.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <stdexcept>
#include <thread>

namespace {

/// A reading office of its own: headless, on its place's profile (a temporary one while another program
/// holds that), ended with the pool.
class OwnMember : public ReadingPool::Member
{
public:
    OwnMember(OfficeOptions options, const QString& profile)
    {
        QDir().mkpath(QFileInfo(profile).absolutePath());
        m_lock = std::make_unique<QLockFile>(OfficeKeeper::profileLock(profile));
        m_lock->setStaleLockTime(0);
        if (m_lock->tryLock(0)) {
            options.profileDir = profile;
        } else {
            // Another window's pool reads on it: two pools never share (and end) one office.
            m_lock.reset();
            m_temporaryProfile = std::make_unique<QTemporaryDir>(
                QDir::tempPath() + QStringLiteral("/mergeloft-reading-XXXXXX"));
            options.profileDir = m_temporaryProfile->filePath(QStringLiteral("profile"));
        }
        options.headless = true;
        // It only carries: should the program be killed, the office goes too.
        options.endsWithProgram = true;
        m_backend = std::make_unique<OfficeBackend>(options);
    }
    ~OwnMember() override
    {
        m_backend->shutDownOffice();
        m_backend.reset();
    }
    OwnMember(const OwnMember&) = delete;
    OwnMember& operator=(const OwnMember&) = delete;

    OfficeConnection& connection() override { return m_backend->connection(); }
    std::optional<MergeOffice::NotKept> keep(int seconds) override
    {
        static_cast<void>(seconds);
        return MergeOffice::NotKept { MergeOffice::NotKept::Reason::CannotBeKept, {} };
    }

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QTemporaryDir> m_temporaryProfile;
    std::unique_ptr<OfficeBackend> m_backend;
};

} // namespace

/// An office of the pool reading a slice ahead, on a thread of its own, until it is ended or kept.
class ReadingPool::Reader
{
public:
    /// @p numbers: the number ReadAhead::expect() gave each of the @p parts.
    Reader(const StartMember& startMember, int place, QList<SheetCarrier::Part> parts, QList<int> numbers,
        std::shared_ptr<ReadAhead> readAhead, bool kept, ReadAhead::Questions questions)
        : m_readAhead(std::move(readAhead))
        , m_kept(kept)
        , m_questions(questions)
        , m_parts(std::move(parts))
        , m_numbers(std::move(numbers))
    {
        m_thread = std::thread([this, startMember, place] { run(startMember, place); });
    }
    ~Reader() { finish(std::nullopt); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// Stops the reading, then ends the office or keeps it so many seconds; returns why it was not kept.
    std::optional<MergeOffice::NotKept> finish(std::optional<int> keepSeconds)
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
    void run(const StartMember& startMember, int place)
    {
        std::unique_ptr<Member> office;
        qsizetype delivered = 0;
        std::exception_ptr failure;
        try {
            office = startMember(place);
            SheetCarrier::build(office->connection(), m_parts, m_questions, m_stop,
                [&](qsizetype part, ReadAhead::Carrier carrier) {
                    m_readAhead->deliver(m_numbers[part], std::move(carrier));
                    delivered = part + 1;
                });
        } catch (const std::exception&) {
            failure = std::current_exception();
        } catch (...) {
            // Of no kind the merging side knows: it reports it as a failure of the workbook it asked for.
            failure = std::make_exception_ptr(
                std::runtime_error("The office reading ahead failed without saying why."));
        }
        // What was not read the merging office must not wait for: it learns why with each part.
        for (; delivered < m_parts.size(); ++delivered)
            m_readAhead->deliver(m_numbers[delivered], ReadAhead::Carrier {}, failure);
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
    std::optional<MergeOffice::NotKept> m_notKept;
    std::thread m_thread;
};

ReadingPool::ReadingPool(OfficeBackend& merging, QString baseProfile, StartMember startMember)
    : m_merging(merging)
    , m_baseProfile(std::move(baseProfile))
    , m_startMember(std::move(startMember))
{
    if (!m_startMember) {
        m_startMember = [options = m_merging.options(), base = m_baseProfile](int place) {
            return std::make_unique<OwnMember>(options, memberProfile(base, place));
        };
    }
}

ReadingPool::~ReadingPool()
{
    end();
}

QString ReadingPool::memberProfile(const QString& base, int place)
{
    return base + QStringLiteral("-%1").arg(place);
}

int ReadingPool::start(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions)
{
    if (slices.isEmpty() || !m_readers.isEmpty())
        return 0;
    m_carried = 0;
    m_carriers
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mergeloft-read-ahead-XXXXXX"));
    if (!m_carriers->isValid()) {
        m_carriers.reset();
        return 0;
    }
    m_readAhead = std::make_shared<ReadAhead>();
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const int place = static_cast<int>(i) + 2;
        QList<SheetCarrier::Part> parts;
        QList<int> numbers;
        for (const QStringList& paths : slices[i]) {
            numbers << m_readAhead->expect(paths);
            parts << SheetCarrier::Part { paths,
                m_carriers->filePath(
                    QStringLiteral("office-%1-part-%2.ods").arg(place).arg(parts.size() + 1)) };
        }
        m_readers << std::make_shared<Reader>(
            m_startMember, place, parts, numbers, m_readAhead, kept, questions);
    }
    m_merging.setReadAhead(m_readAhead);
    return static_cast<int>(slices.size());
}

void ReadingPool::end() noexcept
{
    if (!m_readAhead)
        return;
    // The carriers the merging office holds open close first; then the offices end, and their files go.
    m_merging.setReadAhead(nullptr);
    m_readers.clear();
    m_carried = m_readAhead->carriedCount();
    m_readAhead.reset();
    m_carriers.reset();
}

std::optional<MergeOffice::NotKept> ReadingPool::keep(int seconds)
{
    std::optional<MergeOffice::NotKept> notKept;
    for (const std::shared_ptr<Reader>& reader : std::as_const(m_readers)) {
        const std::optional<MergeOffice::NotKept> readerNotKept = reader->finish(seconds);
        if (!notKept)
            notKept = readerNotKept;
    }
    return notKept;
}

int ReadingPool::workbooksReadAhead() const
{
    return m_readAhead ? m_readAhead->carriedCount() : m_carried;
}
