#pragma once

#include "import/MergeOffice.h"
#include "import/ReadAhead.h"
#include "import/ReadingOffices.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <QTemporaryDir>

class OfficeBackend;
class OfficeConnection;

/**
 * @brief The offices that read ahead for the one that merges: for each slice a headless office on a
 * profile of its own, the base profile's name followed by "-2", "-3" and so on, on a thread of its own
 * from its start to its end.
 *
 * Each copies the worksheets of a part of its slice into a carrier (SheetCarrier), delivers it into
 * ReadAhead and goes on with the next part; the merging office's reader (given through
 * OfficeBackend::setReadAhead) takes them from there until end(). A reading office that dies or cannot
 * be started delivers the parts it has not delivered empty, with what it failed with (ReadAhead::deliver()),
 * and the merging office opens those workbooks itself. The carriers stay on disk until end(): a merge that
 * starts again in a new office finds them there.
 *
 * Threads: each reading office, and its connection, belongs to its thread alone, which hands the merge
 * nothing but deliveries into ReadAhead. The pool itself is used from the merging thread: start(), end()
 * and keep() stop each thread (an atomic flag it looks at between workbooks) and join it, after it has
 * delivered every part.
 */
class ReadingPool : public ReadingOffices
{
public:
    /// One office of the pool, as its starter made it; it ends when destroyed unless it was kept.
    class Member
    {
    public:
        virtual ~Member() = default;
        virtual OfficeConnection& connection() = 0;
        /// Leaves the office running, idle, for @p seconds; returns why it was not kept, nothing when it was.
        virtual std::optional<MergeOffice::NotKept> keep(int seconds) = 0;
    };
    /// Starts the office at @p place in the pool (2 for the first that reads); may throw.
    using StartMember = std::function<std::unique_ptr<Member>(int place)>;

    /// @p startMember: none starts each office headless on memberProfile(@p baseProfile, place), with the
    /// merging office's soffice and time limits, never kept.
    ReadingPool(OfficeBackend& merging, QString baseProfile, StartMember startMember = {});
    ~ReadingPool() override;
    ReadingPool(const ReadingPool&) = delete;
    ReadingPool& operator=(const ReadingPool&) = delete;

    int start(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions) override;
    void end() noexcept override;
    /// Once the merge is done: keeps the offices started as kept for @p seconds; returns why one was not.
    std::optional<MergeOffice::NotKept> keep(int seconds);

    /// How many workbooks the offices of the latest start() carried so far.
    int workbooksReadAhead() const;
    /// The profile of the office at @p place in a pool whose merging office has @p base.
    static QString memberProfile(const QString& base, int place);

private:
    class Reader;

    OfficeBackend& m_merging;
    const QString m_baseProfile;
    StartMember m_startMember;
    std::shared_ptr<ReadAhead> m_readAhead;
    QList<std::shared_ptr<Reader>> m_readers;
    std::unique_ptr<QTemporaryDir> m_carriers;
    /// What the latest start() carried, once it ended.
    int m_carried = 0;
};
