#pragma once

#include <exception>
#include <QByteArray>
#include <QString>
#include <utility>

/**
 * @brief A run-time failure inside one of the program's procedures.
 *
 * Carries the description shown by the error report (our own wording, the platform's message or the
 * office's exception message) and, where a rule depends on it, an error number (61 disk full, 70 permission
 * denied, 76 path not found, 20476 selection too large, 13 type mismatch, 6 overflow).
 *
 * A failure about a workbook also carries what it is about as data, so that whoever shows it words it
 * for its place without reading the description: its kind, the workbook's path, the worksheet's name and
 * the reason the platform or the office gave. The reader's descriptions name the workbook and quote the
 * reason themselves; a failure about one worksheet leaves the workbook, the worksheet and the reason to
 * whoever shows it.
 *
 * A description that names a file (a workbook, a file being saved) says so with naming(): the file's
 * path as given and the same description worded without it, for a line that leads with the file.
 */
class Failure : public std::exception
{
public:
    /// What went wrong with a workbook, where a report words it by itself.
    enum class Kind
    {
        Other,
        /// There is no file at the workbook's path.
        WorkbookNotFound,
        WorkbookIsFolder,
        /// The file cannot be read by this process; the reason is the platform's.
        WorkbookUnreadable,
        WorkbookEmpty,
        /// The office could not open the file: damaged, protected by a password or no workbook.
        WorkbookDamaged,
        WorkbookProtected,
        /// The office opened the file as something other than a workbook.
        NotAWorkbook,
        /// The office refused to open the file; the reason is the office's.
        WorkbookRefused
    };

    /// What a failure is about; all empty when it is about no workbook.
    struct About
    {
        About(Kind kind = Kind::Other, QString workbook = {}, QString worksheet = {}, QString reason = {})
            : kind(kind)
            , workbook(std::move(workbook))
            , worksheet(std::move(worksheet))
            , reason(std::move(reason))
        { }

        Kind kind;
        QString workbook;
        /// Empty when it is about the workbook as a whole.
        QString worksheet;
        QString reason;
    };

    explicit Failure(QString description, int number = 0)
        : Failure(std::move(description), About {}, number)
    { }
    Failure(QString description, About about, int number = 0)
        : m_description(std::move(description))
        , m_number(number)
        , m_about(std::move(about))
        , m_utf8(m_description.toUtf8())
    { }

    /**
     * A failure whose cause was not given: a call into the office that failed without a message of the
     * office's. The description says only what was being done.
     */
    static Failure unexplained(QString action, int number = 0)
    {
        Failure failure(std::move(action), number);
        failure.m_unexplained = true;
        return failure;
    }

    /**
     * Tells that the description names @p file (its path as given) and how it reads without it. A
     * failure of a Kind other than Other is worded by its kind where the file leads: @p withoutFile may
     * stay empty then.
     */
    Failure& naming(QString file, QString withoutFile = {}) &
    {
        m_file = std::move(file);
        m_withoutFile = std::move(withoutFile);
        return *this;
    }
    Failure&& naming(QString file, QString withoutFile = {}) &&
    {
        return std::move(naming(std::move(file), std::move(withoutFile)));
    }

    const QString& description() const noexcept { return m_description; }
    /// The file the description names, as given; empty when it names none.
    const QString& file() const noexcept { return m_file; }
    /// Whether the description names the file at @p path.
    bool names(const QString& path) const noexcept { return !m_file.isEmpty() && m_file == path; }
    /// The description without the file it names; the description itself when it names none.
    const QString& withoutFile() const noexcept { return m_file.isEmpty() ? m_description : m_withoutFile; }
    /// Whether the description only says what was being done (unexplained()).
    bool isUnexplained() const noexcept { return m_unexplained; }
    int number() const noexcept { return m_number; }
    Kind kind() const noexcept { return m_about.kind; }
    /// The workbook's path as it was given; empty when the failure is about none.
    const QString& workbook() const noexcept { return m_about.workbook; }
    const QString& worksheet() const noexcept { return m_about.worksheet; }
    const QString& reason() const noexcept { return m_about.reason; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    int m_number;
    About m_about;
    QByteArray m_utf8;
    QString m_file;
    QString m_withoutFile;
    bool m_unexplained = false;
};

namespace ErrorNumber {
constexpr int TypeMismatch = 13;
constexpr int Overflow = 6;
constexpr int SubscriptOutOfRange = 9;
constexpr int DiskFull = 61;
constexpr int PermissionDenied = 70;
constexpr int PathNotFound = 76;
constexpr int SelectionTooLarge = 20476;
constexpr int OfficeLost = 1001;
} // namespace ErrorNumber

/**
 * @brief Thrown when the main window was closed while a handler yielded to the event loop.
 *
 * It deliberately does not derive from std::exception, so no step's failure trap catches it: it unwinds
 * the abandoned handler up to its entry point, which swallows it.
 */
struct Abandoned
{
};
