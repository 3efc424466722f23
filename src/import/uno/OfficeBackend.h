#pragma once

#include <memory>
#include <QString>

class OfficeConnection;
class OfficeSuite;
class WorkbookReader;

/**
 * @brief How to find, start and talk to the office.
 */
struct OfficeOptions
{
    /// The soffice to run; empty: searched on PATH, then in the usual installation folders.
    QString sofficePath;
    /// Adds --headless: no window ever appears (tests, batch use).
    bool headless = false;
    /// The office's own user profile; empty: "mergeloft/office-profile" under the user's data folder.
    QString profileDir;
    /// How long the office may go without progress (stopped, or under 2 % of one core) while a call into it
    /// is pending before it is killed. A busy office is left to work, up to 30 minutes for one call.
    int callTimeoutMs = 60000;
    /// The longest a start of the office may take until it accepts the connection.
    int connectTimeoutMs = 30000;
    /// New Calc documents hold their pastes back until the import into them ends (see SheetStaging): the
    /// time grows with the number of sheets instead of its square, but the sheets fill only at the end.
    bool stagedImport = true;
    /// While a document is staged, at most this many workbooks stay open for it (fewer when they carry few
    /// worksheets); beyond, the oldest one's worksheets are copied to a hidden staging document and the
    /// workbook closed.
    int heldWorkbooks = 64;

    /**
     * Defaults overridden by MERGELOFT_SOFFICE, MERGELOFT_OFFICE_HEADLESS (1/true/yes),
     * MERGELOFT_OFFICE_PROFILE and MERGELOFT_OFFICE_TIMEOUT_MS.
     */
    static OfficeOptions fromEnvironment();
};

/**
 * @brief The real office side of the import: LibreOffice (or OpenOffice) driven over a UNO pipe.
 *
 * Owns the connection to the office. The office runs as a process of its own that outlives the program;
 * a later start connects to it again. Objects obtained through office() and reader() must be released
 * before the backend is destroyed.
 */
class OfficeBackend
{
public:
    explicit OfficeBackend(const OfficeOptions& options = OfficeOptions::fromEnvironment());
    ~OfficeBackend();
    OfficeBackend(const OfficeBackend&) = delete;
    OfficeBackend& operator=(const OfficeBackend&) = delete;

    OfficeSuite& office();
    WorkbookReader& reader();

    const OfficeOptions& options() const;
    /// OfficeOptions::stagedImport and heldWorkbooks for the service managers made from now on.
    void setStagedImport(bool staged, int heldWorkbooks = OfficeOptions {}.heldWorkbooks);
    /// The soffice found, empty when there is none.
    QString sofficePath() const;
    QString profileDir() const;
    /// The name of the pipe the office accepts connections on (private to the user and the profile).
    QString pipeName() const;
    /// The process id of the office (soffice.bin) serving the pipe, 0 when none is running.
    qint64 officePid() const;

    /// Ends the office: asks it to terminate and kills it when it does not end within a few seconds.
    void shutDownOffice();

    /// The connection itself, for the document toolkit.
    OfficeConnection& connection();

private:
    class Private;
    std::unique_ptr<Private> m_d;
};
