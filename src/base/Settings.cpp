#include "base/Settings.h"

#include "base/Failure.h"

#include <cmath>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString statusText(QSettings::Status status)
{
    return status == QSettings::AccessError ? QStringLiteral("Permission denied")
                                            : QStringLiteral("Bad file format");
}

} // namespace

Settings::Settings()
    : Settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
{ }

Settings::Settings(QString folder)
    : m_folder(std::move(folder))
{ }

QString Settings::filePath(const QString& application) const
{
    return m_folder + QLatin1Char('/') + application + QStringLiteral(".conf");
}

namespace {

std::optional<QString> storedText(const QString& file, const QString& section, const QString& key)
{
    // A fresh view of the file each time: another copy of the program may have written meanwhile.
    QSettings store(file, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        throw Failure(statusText(store.status()) + QStringLiteral(": ") + store.fileName());
    const QVariant value = store.value(section + QLatin1Char('/') + key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString Settings::read(
    const QString& application, const QString& section, const QString& key, const QString& defaultText) const
{
    return storedText(filePath(application), section, key).value_or(defaultText);
}

std::optional<QString> Settings::stored(const QString& key) const
{
    return storedText(filePath(applicationName()), sectionName(), key);
}

void Settings::write(
    const QString& application, const QString& section, const QString& key, const QString& text)
{
    if (!QDir().mkpath(m_folder))
        throw Failure(QStringLiteral("Path/File access error: ") + m_folder, ErrorNumber::PermissionDenied);
    const QString name = section + QLatin1Char('/') + key;
    {
        QSettings store(filePath(application), QSettings::IniFormat);
        // A store we cannot read would be written back holding this key alone: the others would be lost.
        if (store.status() == QSettings::AccessError)
            throw Failure(statusText(store.status()) + QStringLiteral(": ") + store.fileName(),
                ErrorNumber::PermissionDenied);
        store.setValue(name, text);
        store.sync();
    }
    // QSettings keeps reporting a format error of the old file after a good write, so read the value back.
    QSettings check(filePath(application), QSettings::IniFormat);
    if (check.value(name).toString() != text)
        throw Failure(
            QStringLiteral("Path/File access error: ") + check.fileName(), ErrorNumber::PermissionDenied);
}

QString Settings::truthToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool Settings::textToTruth(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = word.toDouble(&isNumber);
    // Qt also reads "nan" and "inf" as numbers; a settings value like that is no truth value.
    if (isNumber && std::isfinite(number))
        return number != 0.0;
    throw Failure(QStringLiteral("Type mismatch"), ErrorNumber::TypeMismatch);
}
