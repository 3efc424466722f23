/*
 * Starts an office for one profile folder, finds its processes again and signals them. The
 * folder's path is hashed into a pipe name, the pipe name goes into the accept argument of the
 * command line, and that same argument is later looked for in /proc, so an office started by
 * another run is found too. start() either detaches the office for good or puts a forked guardian
 * between it and this program. The guardian reads one end of a pipe and the Guard object holds the
 * other: closing it ends the office, writing the release byte first spares it.
 */
#include "import/uno/process/OfficeProcess.h"

#include "base/Failure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString pidFileName = QStringLiteral("mergeloft-office.pid");

// Plain POSIX reads: the watchdog thread scans the process table too.
std::string readSmallFile(const std::string& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives the same empty text as an empty file; callers take both
    // as nothing there.
    if (fd < 0)
        return content;
    char buffer[4096];
    for (;;) {
        // Files under /proc report a size of 0, so the text is read up to its end instead of by
        // size.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The limit is tested before the append, so the text can reach 65536 + 4096 = 69632 bytes.
        if (n <= 0 || content.size() > 65536)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

// The state letter stands two characters after the last ')': in "12 (a b) Z 1" that is the Z. A
// stat file that is gone or cut short counts as a zombie too, so a process that ends between two
// reads is taken for dead.
bool isZombie(qint64 pid)
{
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z'
        || stat[paren + 2] == 'X';
}

QProcessEnvironment childEnvironment()
{
    // Our own process points URE_BOOTSTRAP at the SDK's runtime; another installation needs its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("URE_BOOTSTRAP"));
    return environment;
}

/// What the guardian reads to let the office live on.
constexpr char ReleaseByte = 'K';
/// Where the guardian keeps its ends of the pipes.
constexpr int GuardFd = 3;
// The highest descriptor the guardian keeps: everything from 5 up is closed in guard().
constexpr int ExecErrorFd = 4;

void sleepMs(long ms)
{
    // The nanoseconds must stay below one second: 1500 ms become 1 s and 500,000,000 ns.
    const timespec pause { ms / 1000, (ms % 1000) * 1000000L };
    ::nanosleep(&pause, nullptr);
}

/// The guardian's life, in a fork of this program: only async-signal-safe calls from here on. Starts the
/// office in a process group of its own, then waits on the pipe: a release lets the office be, the end of
/// the pipe (this program is gone) ends the office's whole group. The office's first process is reaped
/// only at the end, so the group's id cannot pass to another process while the guardian may signal it.
[[noreturn]] void guard(const char* program, char* const* argv, char* const* envp, const char* folder)
{
    // Handlers and ignored signals come along through a fork, and ignored ones even through an
    // exec. The calls for SIGKILL and SIGSTOP fail, which does no harm.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr);
    // The signal mask is inherited the same way; a SIGTERM left blocked would never reach the
    // office.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_NAME, "mergeloft-guard", 0, 0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    // The pipes of other offices, started by other threads, must not be held open here.
    ::close_range(ExecErrorFd + 1, ~0U, 0);
    // Duplicated without it: the office must hold neither pipe once it runs.
    ::fcntl(GuardFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(ExecErrorFd, F_SETFD, FD_CLOEXEC);

    // Unlike fork(), _Fork() runs no atfork handlers, which could wait for a lock held by a thread
    // that does not exist in this process.
    const pid_t office = ::_Fork();
    // Both sides set the process group, the child for itself and the guardian for the child, so
    // that it exists whichever of them runs first.
    if (office == 0) {
        ::setpgid(0, 0);
        ::close(GuardFd);
        if (::chdir(folder) != 0) { }
        ::execve(program, argv, envp);
        // Saved before the next call can change it. A successful exec writes nothing: it closes
        // the pipe, and the reader in startGuarded() sees the end of it.
        const int error = errno;
        if (::write(ExecErrorFd, &error, sizeof error) < 0) { }
        ::_exit(127);
    }
    ::close(ExecErrorFd);
    if (office < 0)
        ::_exit(1);
    ::setpgid(office, office);

    char byte = 0;
    for (;;) {
        pollfd watched { GuardFd, POLLIN, 0 };
        if (::poll(&watched, 1, -1) < 0 && errno == EINTR)
            continue;
        // Gives 1 for a byte, 0 once the last writing end is closed and -1 for an error. Any byte
        // other than the release byte is passed over and the wait goes on.
        const ssize_t n = ::read(GuardFd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1 && byte == ReleaseByte)
            ::_exit(0);
        if (n <= 0)
            break;
    }
    ::kill(-office, SIGTERM);
    // Up to 100 rounds of 100 ms: the office has about 10 seconds to end by itself before its
    // group is killed.
    for (int waited = 0; waited < 100; ++waited) {
        // Zeroed because waitid() with WNOHANG also returns 0 while the child still runs, and then
        // only si_pid tells the two apart. WNOWAIT leaves the ended child unreaped, which keeps
        // the group's id taken until the SIGKILL below is sent.
        siginfo_t info = {};
        if (::waitid(P_PID, static_cast<id_t>(office), &info, WEXITED | WNOHANG | WNOWAIT) == 0
            && info.si_pid == office)
            break;
        sleepMs(100);
    }
    ::kill(-office, SIGKILL);
    ::waitpid(office, nullptr, 0);
    ::_exit(0);
}

// Written as it stands by seedProfile(). The XML declaration must follow the opening parenthesis
// directly, since nothing may precede it. A change here reaches new profiles only, as an existing
// registry file is left alone.
const char* const registrySeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="FirstStartWizardCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.UI.Infobar/Enabled"><prop oor:name="WhatsNew" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.UI.Infobar/Enabled"><prop oor:name="Donate" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.UI.Infobar/Enabled"><prop oor:name="GetInvolved" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="GenerateThumbnail" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
</oor:items>
)";

} // namespace

// Owns the writing end of the guardian's pipe. Copies of an OfficeProcess share one Guard, so the
// office ends when the last copy goes, unless it was released. The mutex lets threads release,
// replace and close without closing a descriptor twice.
class OfficeProcess::Guard
{
public:
    Guard() = default;
    ~Guard() { close(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    /// Takes the pipe to a new office's guardian; the one before, if any, ends its office.
    void watchWith(int fd)
    {
        const std::lock_guard lock(m_mutex);
        closeNow();
        m_fd = fd;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        // Without a guarded office there is nothing to write to, and the call does nothing. The
        // byte must go before the close, which alone would end the office.
        if (m_fd >= 0 && ::write(m_fd, &ReleaseByte, 1) != 1) { }
        closeNow();
    }
    void close()
    {
        const std::lock_guard lock(m_mutex);
        closeNow();
    }

private:
    // The caller holds m_mutex; locking it here again would deadlock.
    void closeNow()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close do nothing; the number may belong to another file by then.
        m_fd = -1;
    }

    std::mutex m_mutex;
    int m_fd = -1;
};

// The pipe name is made from m_profileDir, not from the parameter, so that relative and absolute
// spellings of a folder give one name. This needs m_profileDir to be declared before m_pipeName.
OfficeProcess::OfficeProcess(QString soffice, QString profileDir, bool headless)
    : m_soffice(std::move(soffice))
    , m_profileDir(QDir::cleanPath(QFileInfo(profileDir).absoluteFilePath()))
    , m_pipeName(pipeNameFor(m_profileDir))
    , m_headless(headless)
    , m_guard(std::make_shared<Guard>())
{ }

QString OfficeProcess::locate(const QString& configured)
{
    const auto executable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    };
    // A configured path that cannot be run gives an empty result; no other installation takes its
    // place.
    if (!configured.isEmpty())
        return executable(configured);
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!onPath.isEmpty())
        return onPath;

    // Sorts by folder name, backwards and as text, so libreoffice7.6 comes before libreoffice7.5.
    // The paths are only put together here; whether they can be run is tested below.
    const auto newestFirst = [](const QString& parent, const QString& pattern) {
        QStringList found;
        const QStringList names = QDir(parent).entryList(
            { pattern }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString& name : names)
            found << parent + QLatin1Char('/') + name + QStringLiteral("/program/soffice");
        return found;
    };
    QStringList candidates { QStringLiteral("/usr/lib/libreoffice/program/soffice") };
    candidates << newestFirst(QStringLiteral("/opt"), QStringLiteral("libreoffice*"));
    candidates << QStringLiteral("/usr/lib/openoffice/program/soffice");
    candidates << newestFirst(QStringLiteral("/opt"), QStringLiteral("openoffice*"));
    for (const QString& candidate : std::as_const(candidates)) {
        const QString found = executable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString OfficeProcess::defaultProfileDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/mergeloft/office-profile");
}

// For user id 1000 the name is "mergeloft_1000_" and the first 12 hex digits of the hash. It
// depends on nothing but user and path, so separate programs arrive at the same pipe; with another
// formula, offices already running would no longer be recognised. The path is cleaned but not made
// absolute here.
QString OfficeProcess::pipeNameFor(const QString& profileDir)
{
    const QByteArray hash
        = QCryptographicHash::hash(QDir::cleanPath(profileDir).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("mergeloft_%1_%2").arg(::getuid()).arg(QString::fromLatin1(hash.toHex().left(12)));
}

bool OfficeProcess::answersVersion(const QString& soffice)
{
    if (soffice.isEmpty())
        return false;
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(soffice, { QStringLiteral("--version") });
    // Also false when the program could not be started at all. One that hangs is killed after 10
    // seconds and given another second to be reaped.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && !process.readAllStandardOutput().trimmed().isEmpty();
}

QString OfficeProcess::connectDescription() const
{
    return QStringLiteral("pipe,name=") + m_pipeName;
}

QStringList OfficeProcess::arguments() const
{
    QStringList arguments;
    if (m_headless)
        arguments << QStringLiteral("--headless");
    // The + binds tighter than the <<, so each option is joined with its value before it is added.
    // The profile goes in as an encoded URL, a space as %20. isOurs() compares the accept argument
    // as a whole: a change to it must be made there too.
    arguments << QStringLiteral("--invisible") << QStringLiteral("--nologo") << QStringLiteral("--norestore")
              << QStringLiteral("--nodefault")
              << QStringLiteral("-env:UserInstallation=")
            + QString::fromUtf8(QUrl::fromLocalFile(m_profileDir).toEncoded())
              << QStringLiteral("--accept=") + connectDescription()
            + QStringLiteral(";urp;StarOffice.ComponentContext");
    return arguments;
}

void OfficeProcess::seedProfile() const
{
    const QString user = m_profileDir + QStringLiteral("/user");
    const QString registry = user + QStringLiteral("/registrymodifications.xcu");
    if (QFileInfo::exists(registry) || !QDir().mkpath(user))
        return;
    // Appears under its final name only at commit(), so an office never reads half a file. A
    // failed write is not reported; the office then starts without these settings.
    QSaveFile file(registry);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(registrySeed);
        file.commit();
    }
}

// Returns once the office is launched, not once it accepts connections. The profile is seeded
// first because the office reads it while starting.
void OfficeProcess::start() const
{
    if (m_soffice.isEmpty())
        throw Failure(QStringLiteral("No office installation was found."));
    // An office given a profile it cannot create hangs without ever accepting a connection.
    if (!QDir().mkpath(m_profileDir))
        throw Failure(QStringLiteral("The office profile folder cannot be created: ")
            + QDir::toNativeSeparators(m_profileDir));
    seedProfile();
    if (m_endsWithProgram) {
        startGuarded();
        return;
    }
    QProcess process;
    process.setProgram(m_soffice);
    process.setArguments(arguments());
    process.setProcessEnvironment(childEnvironment());
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // startDetached forks twice and starts a new session: the office outlives this program.
    if (!process.startDetached())
        throw Failure(
            QStringLiteral("The office could not be started: ") + QDir::toNativeSeparators(m_soffice));
}

void OfficeProcess::release() const
{
    m_guard->release();
}

// Forks twice: this program makes a short-lived process, that one the guardian, and the guardian
// the office. Two pipes connect them, one telling the guardian that this program lives, the other
// telling this program whether the exec worked.
void OfficeProcess::startGuarded() const
{
    // Everything the forks need is made before them: after a fork only async-signal-safe calls are made.
    const QByteArray program = QFile::encodeName(m_soffice);
    const QByteArray folder = QFile::encodeName(QDir::homePath());
    std::vector<QByteArray> strings { program };
    for (const QString& argument : arguments())
        strings.push_back(argument.toLocal8Bit());
    const qsizetype argumentCount = static_cast<qsizetype>(strings.size());
    for (const QString& variable : childEnvironment().toStringList())
        strings.push_back(variable.toLocal8Bit());
    // Collected only when the strings are complete: the pointers lead into them, and the list must
    // not change afterwards.
    std::vector<char*> argv;
    std::vector<char*> envp;
    // The program's own name counts as an argument. Headless, there are 8, so indexes 0 to 7 go to
    // argv and the rest to envp.
    for (qsizetype i = 0; i < static_cast<qsizetype>(strings.size()); ++i)
        (i < argumentCount ? argv : envp).push_back(strings[static_cast<size_t>(i)].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const QString failed
        = QStringLiteral("The office could not be started: ") + QDir::toNativeSeparators(m_soffice);
    // Close-on-exec keeps the ends out of programs that other threads start; a stray copy of the
    // writing end would hide the end of this program from the guardian.
    int guardPipe[2];
    int errorPipe[2];
    if (::pipe2(guardPipe, O_CLOEXEC) != 0)
        throw Failure(failed);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ::close(guardPipe[0]);
        ::close(guardPipe[1]);
        throw Failure(failed);
    }
    const pid_t first = ::fork();
    if (first == 0) {
        // A session of its own, as a detached start has it; the guardian's parent then exits, so that
        // nothing here has to reap the guardian.
        ::setsid();
        // The pipe ends may themselves be numbered 3 or 4, where a direct dup2() could overwrite
        // one not yet moved. Copies from 16 up are out of the way.
        const int guardRead = ::fcntl(guardPipe[0], F_DUPFD, 16);
        const int errorWrite = ::fcntl(errorPipe[1], F_DUPFD, 16);
        if (guardRead < 0 || errorWrite < 0 || ::dup2(guardRead, GuardFd) < 0
            || ::dup2(errorWrite, ExecErrorFd) < 0)
            ::_exit(1);
        const pid_t guardian = ::_Fork();
        if (guardian != 0)
            ::_exit(guardian < 0 ? 1 : 0);
        guard(program.constData(), argv.data(), envp.data(), folder.constData());
    }
    ::close(guardPipe[0]);
    ::close(errorPipe[1]);
    bool started = first > 0;
    int status = 0;
    pid_t waited = -1;
    while (started && (waited = ::waitpid(first, &status, 0)) < 0 && errno == EINTR) { }
    // Reaped by someone else (ECHILD), its status is lost: the office's exec tells the rest.
    if (waited == first)
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The office's exec closes the pipe; a failed one writes its error first.
    int execError = 0;
    ssize_t n = 0;
    // Blocks until the exec has happened: 0 bytes mean it worked, an error number means it failed.
    // This program's own writing end had to be closed before, or the end would never come.
    while (started && (n = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) { }
    ::close(errorPipe[0]);
    if (!started || n > 0) {
        ::close(guardPipe[1]);
        throw Failure(failed);
    }
    // The office started before is given up only here, so a failed start leaves it running.
    m_guard->watchWith(guardPipe[1]);
}

// Looks for an argument that equals the accept text as a whole, with one or two dashes; part of a
// match is not enough. The answer in mainProcess is written only for a process of ours, so callers
// set it to false beforehand.
bool OfficeProcess::isOurs(qint64 pid, bool* mainProcess) const
{
    const std::string commandLine = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (commandLine.empty() || isZombie(pid))
        return false;
    const std::string accept = "accept="
        + (connectDescription() + QStringLiteral(";urp;StarOffice.ComponentContext")).toStdString();
    bool ours = false;
    size_t begin = 0;
    while (begin < commandLine.size()) {
        size_t end = commandLine.find('\0', begin);
        if (end == std::string::npos)
            end = commandLine.size();
        const std::string argument = commandLine.substr(begin, end - begin);
        if (argument == "--" + accept || argument == "-" + accept)
            ours = true;
        // Arguments in cmdline are separated by a zero byte, which is skipped here.
        begin = end + 1;
    }
    if (ours && mainProcess) {
        const std::string program = commandLine.substr(0, commandLine.find('\0'));
        const size_t slash = program.rfind('/');
        *mainProcess = program.substr(slash == std::string::npos ? 0 : slash + 1) == "soffice.bin";
    }
    return ours;
}

// processes() puts the main process first, so looking at the first is enough. It is asked again
// because it may have ended since, or be a mere starter of the office.
qint64 OfficeProcess::mainPid() const
{
    const QList<qint64> pids = processes();
    bool mainProcess = false;
    return !pids.isEmpty() && isOurs(pids.first(), &mainProcess) && mainProcess ? pids.first() : 0;
}

bool OfficeProcess::isMainProcess(qint64 pid) const
{
    bool mainProcess = false;
    return pid > 0 && isOurs(pid, &mainProcess) && mainProcess;
}

std::optional<OfficeProcess::Usage> OfficeProcess::usage(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses itself: the fields follow the last ')'.
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size())
        return std::nullopt;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime (clock ticks)
    // cutime cstime priority nice num_threads itrealvalue starttime vsize rss (pages)
    char state = 0;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    long long rss = 0;
    // Only the four fields without a star are stored; fewer than four mean an unreadable line and
    // no result. The + 2 skips the parenthesis and the space after it.
    if (std::sscanf(stat.c_str() + paren + 2,
            "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %*u %*u %lld",
            &state, &utime, &stime, &rss)
        != 4)
        return std::nullopt;
    if (state == 'Z' || state == 'X' || state == 'x')
        return std::nullopt;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return std::nullopt;
    Usage usage;
    // Multiplied before dividing, to keep fractions of a second: 250 ticks at 100 per second give
    // 2.5 s.
    usage.cpu = std::chrono::nanoseconds(static_cast<long long>(
        (utime + stime) * 1000000000ULL / static_cast<unsigned long long>(ticksPerSecond)));
    usage.stopped = state == 'T' || state == 't';
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    // With pages of 4096 bytes, 51200 pages give 204800 KB.
    usage.residentKb = std::max(rss, 0LL) * std::max(pageSize, 0L) / 1024;
    return usage;
}

QList<qint64> OfficeProcess::processes() const
{
    QList<qint64> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        // Skips entries that are no process, such as "self" and "meminfo", which do not read as a
        // whole number.
        if (pid <= 0 || *end != '\0')
            continue;
        bool mainProcess = false;
        if (isOurs(pid, &mainProcess)) {
            if (mainProcess)
                found.prepend(pid);
            else
                found.append(pid);
        }
    }
    ::closedir(proc);
    return found;
}

void OfficeProcess::recordPid(qint64 pid) const
{
    QSaveFile file(m_profileDir + QLatin1Char('/') + pidFileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(pid) + '\n');
        file.commit();
    }
}

qint64 OfficeProcess::recordedPid() const
{
    const std::string text = readSmallFile((m_profileDir + QLatin1Char('/') + pidFileName).toStdString());
    return std::strtoll(text.c_str(), nullptr, 10);
}

int OfficeProcess::signalAll(int signal) const
{
    QList<qint64> pids = processes();
    // The recorded number may have passed to another process since, so it is signalled only when
    // its command line still names our pipe.
    const qint64 recorded = recordedPid();
    if (recorded > 0 && !pids.contains(recorded) && isOurs(recorded, nullptr))
        pids.prepend(recorded);
    int signalled = 0;
    for (const qint64 pid : std::as_const(pids)) {
        if (::kill(static_cast<pid_t>(pid), signal) == 0)
            ++signalled;
    }
    return signalled;
}
