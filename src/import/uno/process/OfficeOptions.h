#pragma once

#include <QString>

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
    /// The office ends by itself soon after this program is gone, unless it was released (a kept office);
    /// off for an office that may hold the user's documents (OfficeProcess::setEndsWithProgram()).
    bool endsWithProgram = false;
    /// How long the office may go without progress (stopped, or under 2 % of one core) while a call into it
    /// is pending before it is killed. A busy office is left to work, up to 30 minutes for one call.
    int callTimeoutMs = 60000;
    /// The longest a start of the office may take until it accepts the connection.
    int connectTimeoutMs = 30000;
    /// New Calc documents hold their pastes back until the import into them ends (see SheetStaging): the
    /// time grows with the number of sheets instead of its square, but the sheets fill only at the end,
    /// except those appended at the end, which arrive at their paste.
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
