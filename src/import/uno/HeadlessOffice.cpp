#include "import/uno/HeadlessOffice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString HeadlessOffice::defaultProfileDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/mergeloft/batch-office-profile");
}

OfficeOptions HeadlessOffice::options()
{
    OfficeOptions options = OfficeOptions::fromEnvironment();
    const QString headless = qEnvironmentVariable("MERGELOFT_OFFICE_HEADLESS").trimmed().toLower();
    options.headless = !(headless == QLatin1String("0") || headless == QLatin1String("false")
        || headless == QLatin1String("no"));
    if (options.profileDir.isEmpty())
        options.profileDir = defaultProfileDir();
    return options;
}

HeadlessOffice::HeadlessOffice()
{
    OfficeOptions options = HeadlessOffice::options();
    const QString profile = QDir::cleanPath(QFileInfo(options.profileDir).absoluteFilePath());
    QDir().mkpath(QFileInfo(profile).absolutePath());
    m_lock = std::make_unique<QLockFile>(profile + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        m_temporaryProfile
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mergeloft-batch-XXXXXX"));
        if (m_temporaryProfile->isValid())
            options.profileDir = m_temporaryProfile->filePath(QStringLiteral("profile"));
    }
    m_backend = std::make_unique<OfficeBackend>(options);
    m_kit = std::make_unique<SpreadsheetKit>(*m_backend);
    m_stacker = std::make_unique<OfficeSheetStacker>(*m_backend);
}

HeadlessOffice::~HeadlessOffice()
{
    m_kit.reset();
    m_stacker.reset();
    m_backend->shutDownOffice();
    m_backend.reset();
}

void HeadlessOffice::store(CalcDocument& document, const QString& path)
{
    m_kit->store(document, path);
}

void HeadlessOffice::close(CalcDocument& document)
{
    m_kit->close(document);
}
