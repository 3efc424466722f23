#pragma once

#include "import/MergeOffice.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeSheetStacker.h"
#include "import/uno/SpreadsheetKit.h"

#include <memory>
#include <QLockFile>
#include <QTemporaryDir>

/**
 * @brief The real office for the batch program: headless, on a profile of its own, shut down at the end.
 *
 * The profile is "mergeloft/batch-office-profile" under the user's data folder (or the one
 * MERGELOFT_OFFICE_PROFILE names), never the window's. A run that finds it in use by another run takes
 * a temporary profile instead, so two runs never share (and stop) one office.
 */
class HeadlessOffice : public MergeOffice
{
public:
    HeadlessOffice();
    ~HeadlessOffice() override;

    OfficeSuite& office() override { return m_backend->office(); }
    WorkbookReader& reader() override { return m_backend->reader(); }
    void store(CalcDocument& document, const QString& path) override;
    void close(CalcDocument& document) override;
    SheetStacker* stacker() override { return m_stacker.get(); }

    /// The process id of the office serving this program, 0 when none runs.
    qint64 officePid() const { return m_backend->officePid(); }

    /// The options the office was started with (headless unless MERGELOFT_OFFICE_HEADLESS says no).
    static OfficeOptions options();
    static QString defaultProfileDir();

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QTemporaryDir> m_temporaryProfile;
    std::unique_ptr<OfficeBackend> m_backend;
    std::unique_ptr<SpreadsheetKit> m_kit;
    std::unique_ptr<OfficeSheetStacker> m_stacker;
};
