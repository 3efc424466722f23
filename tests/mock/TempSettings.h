#pragma once

#include "base/Settings.h"

#include <QTemporaryDir>

/// A settings store in a temporary folder, so tests never touch the user's configuration.
class TempSettings
{
public:
    TempSettings()
        : m_settings(m_dir.path())
    { }
    Settings& settings() { return m_settings; }
    QString folder() const { return m_dir.path(); }
    QString file() const { return m_settings.filePath(Settings::applicationName()); }
    /// The text the store's file holds under @p key of the program's group; "<absent>" without it.
    QString storedText(const QString& key) const
    {
        return m_settings.read(
            Settings::applicationName(), Settings::sectionName(), key, QStringLiteral("<absent>"));
    }

private:
    QTemporaryDir m_dir;
    Settings m_settings;
};
