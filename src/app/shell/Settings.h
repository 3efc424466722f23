#pragma once

#include "shell/NamingOption.h"

#include <QString>

/**
 * @brief The per-user settings store and its keys, in one typed class.
 *
 * Values are texts addressed by application name, section and key, kept as an INI file per application
 * name under the user's configuration folder ("Brantewick.conf", group "Mergeloft"). Every write is
 * flushed to disk before it returns; an absent key reads as the caller's default.
 */
class Settings
{
public:
    /// Uses the store under the XDG configuration folder.
    Settings();
    /// Uses the store under another folder (tests point this at a temporary folder).
    explicit Settings(QString folder);

    QString read(const QString& application, const QString& section, const QString& key,
        const QString& defaultText) const;
    void write(const QString& application, const QString& section, const QString& key, const QString& text);

    QString folder() const { return m_folder; }
    QString filePath(const QString& application) const;

    // The program's own keys, under "Brantewick" / "Mergeloft".
    QString option1() const { return value(QStringLiteral("Option1"), QStringLiteral("1")); }
    QString option2() const { return value(QStringLiteral("Option2"), QStringLiteral("0")); }
    /// Kept as the window's two option buttons: "Option1" (the sheet's name), "Option2" (file and sheet).
    void setNamingOption(NamingOption naming)
    {
        setValue(QStringLiteral("Option1"), truthToText(naming == NamingOption::SheetName));
        setValue(QStringLiteral("Option2"), truthToText(naming == NamingOption::FileAndSheet));
    }
    QString extension() const { return value(QStringLiteral("Extension"), QStringLiteral("xl*")); }
    void setExtension(const QString& pattern) { setValue(QStringLiteral("Extension"), pattern); }
    QString lastFolder() const { return value(QStringLiteral("LastFolder"), QString()); }
    void setLastFolder(const QString& folder) { setValue(QStringLiteral("LastFolder"), folder); }
    QString snapshot(const QString& defaultText = QString()) const
    {
        return value(QStringLiteral("Snapshot"), defaultText);
    }
    void setSnapshot(const QString& scrambled) { setValue(QStringLiteral("Snapshot"), scrambled); }

    static QString applicationName() { return QStringLiteral("Brantewick"); }
    static QString sectionName() { return QStringLiteral("Mergeloft"); }

    /// "True" or "False", as the option handlers write them.
    static QString truthToText(bool value);
    /// True/False in any letter case, or a number (zero is false); anything else throws Failure 13.
    static bool textToTruth(const QString& text);

private:
    QString value(const QString& key, const QString& defaultText) const
    {
        return read(applicationName(), sectionName(), key, defaultText);
    }
    void setValue(const QString& key, const QString& text)
    {
        write(applicationName(), sectionName(), key, text);
    }

    QString m_folder;
};
