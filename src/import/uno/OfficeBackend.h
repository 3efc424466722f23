#pragma once

#include "import/uno/process/OfficeOptions.h"

#include <cstddef>
#include <memory>
#include <QString>

class CalcDocument;
class OfficeConnection;
class OfficeSuite;
class ReadAhead;
class SheetTransfer;
class WorkbookReader;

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
    /// OfficeOptions::stagedImport and heldWorkbooks for the offices connected from now on.
    void setStagedImport(bool staged, int heldWorkbooks = OfficeOptions {}.heldWorkbooks);
    /// Workbooks read ahead by other offices are taken from @p readAhead from now on (see UnoWorkbookReader).
    void setReadAhead(std::shared_ptr<ReadAhead> readAhead);
    /// The soffice found, empty when there is none.
    QString sofficePath() const;
    QString profileDir() const;
    /// The name of the pipe the office accepts connections on (private to the user and the profile).
    QString pipeName() const;
    /// The process id of the office (soffice.bin) serving the pipe, 0 when none is running.
    qint64 officePid() const;

    /// Ends the office: asks it to terminate and kills it when it does not end within a few seconds.
    void shutDownOffice();
    /**
     * Ends the office when it holds no document at all, hidden or visible, ours or the user's; an office
     * holding any is left running, as is one that cannot be asked. Starts no office. Returns whether it
     * ended one.
     */
    bool endIfUnused() noexcept;
    /**
     * Leaves a running office idle for another program to use: every document it holds closed, hidden
     * ones included, and the copied worksheet forgotten. Starts no office; returns whether one was running.
     * Throws Failure, or OfficeLost when the office went away meanwhile.
     */
    bool leaveIdle();

    /// Stores a document of the office at path in the format its extension names, replacing any file there;
    /// the document stays open. Failure when it cannot be stored.
    void store(CalcDocument& document, const QString& path);
    /// Closes a document of the office without saving it.
    void close(CalcDocument& document);

    /// How many objects taken from open documents are kept until their document is closed; for tests.
    std::size_t keptObjectCount() const;

    /// The connection itself and the worksheets copied in it, for the document toolkit.
    OfficeConnection& connection();
    SheetTransfer& transfer();

private:
    class Private;
    std::unique_ptr<Private> m_d;
};
