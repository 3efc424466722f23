#pragma once

#include "base/NamingOption.h"

#include <optional>
#include <QString>
#include <type_traits>

/// A stored value of type @p T: its key in the program's group of the store, and what an absent key reads as.
template <typename T> struct Setting
{
    QString key;
    T defaultValue;
};

/**
 * @brief The per-user settings store and its keys, in one typed class.
 *
 * Values are kept as texts addressed by application name, section and key, in an INI file per application
 * name under the user's configuration folder ("Brantewick.conf", group "Mergeloft"). The program's own
 * values are the table of Setting constants below, each read and written as its type (a truth value is
 * kept as "True" or "False"). Every write is flushed to disk before it returns.
 */
class Settings
{
public:
    // Every value the program keeps, all in the program's group ("Brantewick" / "Mergeloft").
    /// The window's first option button: sheets named after their worksheet.
    static inline const Setting<bool> Option1 { QStringLiteral("Option1"), true };
    /// The window's second option button: sheets named after their workbook and worksheet.
    static inline const Setting<bool> Option2 { QStringLiteral("Option2"), false };
    /// The pattern "Add All Excel(s) In Folder" asks with.
    static inline const Setting<QString> Extension { QStringLiteral("Extension"), QStringLiteral("xl*") };
    /// The folder it asked for last.
    static inline const Setting<QString> LastFolder { QStringLiteral("LastFolder"), QString() };
    /// The scrambled record of the sample workbooks (filelist/SampleFiles).
    static inline const Setting<QString> Snapshot { QStringLiteral("Snapshot"), QString() };

    /// Uses the store under the XDG configuration folder.
    Settings();
    /// Uses the store under another folder (tests point this at a temporary folder).
    explicit Settings(QString folder);

    /// The value of @p setting; its default when the key is absent. Throws a Failure when the store cannot
    /// be read, and Failure 13 (Type mismatch) when the stored text is no value of its type.
    template <typename T> T get(const Setting<T>& setting) const
    {
        const std::optional<QString> text = stored(setting.key);
        return text ? fromText<T>(*text) : setting.defaultValue;
    }
    /// Stores @p value as the text of its type; throws a Failure when it cannot be stored.
    template <typename T> void set(const Setting<T>& setting, const T& value)
    {
        write(applicationName(), sectionName(), setting.key, toText(value));
    }
    /// Whether the store holds @p setting at all.
    template <typename T> bool contains(const Setting<T>& setting) const
    {
        return stored(setting.key).has_value();
    }

    /// Kept as the window's two option buttons: Option1 (the sheet's name), Option2 (file and sheet).
    void setNamingOption(NamingOption naming)
    {
        set(Option1, naming == NamingOption::SheetName);
        set(Option2, naming == NamingOption::FileAndSheet);
    }

    /// The text stored under any application, section and key; @p defaultText when absent.
    QString read(const QString& application, const QString& section, const QString& key,
        const QString& defaultText) const;
    void write(const QString& application, const QString& section, const QString& key, const QString& text);

    QString folder() const { return m_folder; }
    QString filePath(const QString& application) const;

    static QString applicationName() { return QStringLiteral("Brantewick"); }
    static QString sectionName() { return QStringLiteral("Mergeloft"); }

    /// "True" or "False", as the option handlers write them.
    static QString truthToText(bool value);
    /// True/False in any letter case, or a number (zero is false); anything else throws Failure 13.
    static bool textToTruth(const QString& text);

private:
    std::optional<QString> stored(const QString& key) const;

    static QString toText(bool value) { return truthToText(value); }
    static QString toText(const QString& value) { return value; }
    template <typename T> static T fromText(const QString& text)
    {
        if constexpr (std::is_same_v<T, bool>)
            return textToTruth(text);
        else
            return text;
    }

    QString m_folder;
};
