#pragma once

#include "import/KeptOffice.h"
#include "import/MergeOffice.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeContentsSheet.h"
#include "import/uno/OfficeSheetStacker.h"

#include <memory>
#include <QList>
#include <QLockFile>
#include <QTemporaryDir>

class ReadAhead;
class ReadingPool;

/**
 * @brief The real office for the batch program: headless, on a profile of its own, shut down at the end
 * unless it is kept for the next run.
 *
 * The profile is "mergeloft/batch-office-profile" under the user's data folder (or the one
 * MERGELOFT_OFFICE_PROFILE names), never the window's. A run that finds it in use by another run takes
 * a temporary profile instead, so two runs never share (and stop) one office. An office an earlier run
 * kept on the profile is used when it was started as this run would start it, and ended first when not.
 *
 * The offices that read ahead for it (readAhead(), a ReadingPool) are HeadlessOffices too, each on the
 * profile of its place in the pool: the profile's name followed by "-2", "-3" and so on. Each runs on a
 * thread of its own from its start to its end.
 */
class HeadlessOffice : public MergeOffice
{
public:
    /// @p keeper: the watcher program that ends a kept office on time; without one no office is kept.
    /// @p member: the office's place in the pool, 1 for the one that merges; @p readers: the place of the
    /// first office reading ahead for it, the others following.
    explicit HeadlessOffice(QString keeper = QString(), int member = 1, int readers = 2);
    ~HeadlessOffice() override;

    OfficeSuite& office() override { return m_backend->office(); }
    /// A kept office this run takes over was started from the same soffice: no need to ask it again.
    bool isInstalled() override { return m_reusesKept || m_backend->office().isInstalled(); }
    WorkbookReader& reader() override { return m_backend->reader(); }
    void store(CalcDocument& document, const QString& path) override;
    void close(CalcDocument& document) override;
    SheetStacker* stacker() override { return m_stacker.get(); }
    ContentsSheetWriter* contents() override { return m_contents.get(); }
    std::optional<NotKept> keep(int seconds) override;
    int readAhead(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions) override;

    /// How many workbooks the offices reading ahead have carried so far.
    int workbooksReadAhead() const;
    OfficeBackend& backend() { return *m_backend; }
    /// The process id of the office serving this program, 0 when none runs.
    qint64 officePid() const { return m_backend->officePid(); }

    /// The options the office was started with (headless unless MERGELOFT_OFFICE_HEADLESS says no).
    static OfficeOptions options();
    static QString defaultProfileDir();
    /// Ends the offices kept on the profile the options name and on those of its pool, unless a run is
    /// using one.
    static KeptOffice::Stop stopKept();

private:
    /// Decides, holding the profile's lock, what becomes of an office an earlier run kept on it.
    void takeOverKept();
    /// keep() for this office alone.
    std::optional<NotKept> keepThis(int seconds);

    QString m_keeper;
    int m_readers = 2;
    /// The profile of our own; empty on a temporary one.
    QString m_profile;
    bool m_kept = false;
    bool m_reusesKept = false;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QTemporaryDir> m_temporaryProfile;
    std::unique_ptr<OfficeBackend> m_backend;
    std::unique_ptr<OfficeSheetStacker> m_stacker;
    std::unique_ptr<OfficeContentsSheet> m_contents;
    /// The offices reading ahead.
    std::unique_ptr<ReadingPool> m_pool;
};
