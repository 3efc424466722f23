/*
 * Sets up an office with its own profile for a test program and takes it down again, beside
 * helpers that hash files, read zip members and kill a process. The constructor hands its settings
 * over through environment variables, from which the options are read back; the backend is made
 * from the options and the kit on top of the backend. The kit refers to the backend, so it is
 * always reset first.
 */
#include "office/OfficeFixture.h"

#include "import/CalcApi.h"
#include "import/ZipArchive.h"

#include <csignal>
#include <limits>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

OfficeFixture::OfficeFixture(int callTimeoutMs, bool visible)
{
    if (!m_dir.isValid())
        qFatal("no scratch folder");
    QDir(m_dir.path()).mkpath(QStringLiteral("files"));
    qputenv("MERGELOFT_OFFICE_HEADLESS", visible ? "0" : "1");
    qputenv("MERGELOFT_OFFICE_PROFILE", m_dir.filePath(QStringLiteral("profile")).toUtf8());
    // Without a timeout the variable is removed, so that one inherited from the caller's
    // environment cannot apply.
    if (callTimeoutMs > 0)
        qputenv("MERGELOFT_OFFICE_TIMEOUT_MS", QByteArray::number(callTimeoutMs));
    else
        qunsetenv("MERGELOFT_OFFICE_TIMEOUT_MS");
    m_options = OfficeOptions::fromEnvironment();
    m_backend = std::make_unique<OfficeBackend>(m_options);
    m_kit = std::make_unique<SpreadsheetKit>(*m_backend);
    watchForCrash();
}

OfficeFixture::~OfficeFixture()
{
    m_kit.reset();
    if (m_backend)
        m_backend->shutDownOffice();
    m_backend.reset();
}

QString OfficeFixture::path(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("files/") + name);
}

void OfficeFixture::start()
{
    m_backend->office().connect();
}

void OfficeFixture::restartProgram()
{
    m_kit.reset();
    m_backend.reset();
    m_backend = std::make_unique<OfficeBackend>(m_options);
    m_kit = std::make_unique<SpreadsheetKit>(*m_backend);
}

void OfficeFixture::watchForCrash() const
{
    // $1 is this program's pid, $2 the office's pid file and $3 the scratch folder. kill -0 sends
    // no signal but only tells whether the process exists.
    const QString script
        = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; "
                         "[ -f \"$2\" ] && kill -9 \"$(cat \"$2\")\" 2>/dev/null; rm -rf \"$3\"");
    QProcess::startDetached(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), script, QStringLiteral("watch"),
            QString::number(QCoreApplication::applicationPid()),
            m_dir.filePath(QStringLiteral("profile/mergeloft-office.pid")), m_dir.path() });
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QByteArray zipMember(const QString& path, const QString& name)
{
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    return archive ? archive->read(name, std::numeric_limits<qsizetype>::max()).value_or(QByteArray())
                   : QByteArray();
}

bool killOffice(qint64 pid)
{
    // kill() takes 0 and negative numbers as process groups, so these must not reach it.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
        return false;
    // Gives up after 100 waits of 100 ms, about ten seconds.
    for (int i = 0; i < 100 && QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)); ++i)
        QThread::msleep(100);
    return true;
}
