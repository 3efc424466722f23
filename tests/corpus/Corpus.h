#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SpreadsheetKit;

/// A cell a case must bring along: its text in the sheet whose A1 holds the marker of `sheet`.
struct CellProbe
{
    QString sheet;
    int row = 0;
    int column = 0;
    QString text;
};

/// One entry of the bad-input corpus and what an import must make of it.
struct CorpusCase
{
    enum class Expect
    {
        /// A workbook: every sheet in `markers` arrives, no report names it.
        Arrives,
        /// Not a workbook: exactly one report names it, nothing of it arrives.
        Refused,
        /// A folder tree for the folder walk; never listed itself.
        Walk,
    };

    QString id;
    QString what;
    /// What goes into the list (the tree's folder for Walk).
    QString path;
    Expect expect = Expect::Arrives;
    /// The A1 texts of the sheets that must arrive, each "<id>/<sheet name>".
    QStringList markers;
    QList<CellProbe> probes;
    /// Sheet names Calc refuses; each is reported once and its sheet arrives under a numbered name.
    QStringList refusedNames;
    /// Big workbooks get an import of their own, so one slow or failing case does not hide the others.
    bool separateRun = false;
    /// Made unreadable: only a process without root's rights sees it so.
    bool unreadable = false;
    /// What the office's own reading does to it, or what could not be made.
    QString note;
};

/**
 * @brief Makes the bad-input corpus in a folder: workbooks through the office, the rest by plain code.
 *
 * Everything goes under `folder`: the cases in "corpus", and in "outside" the files a workbook must not
 * reach (the file its macro would write, the file its external link reads). Each sheet made here carries
 * its marker ("<case id>/<sheet name>") in A1, so an import can be checked sheet by sheet whatever the
 * sheets are named in the result. Failures throw Failure.
 */
class Corpus
{
public:
    explicit Corpus(const QString& folder);

    /// Makes every case, or only those whose ids are listed.
    void make(SpreadsheetKit& kit, const QStringList& onlyIds = {});

    const QList<CorpusCase>& cases() const { return m_cases; }
    const CorpusCase& byId(const QString& id) const;

    QString root() const { return m_root; }
    QString outside() const { return m_outside; }
    /// The file the macro of the "macro" case writes when it runs.
    QString macroMarkerFile() const;
    /// The file the "external-link" case links to, and the texts it held when the link was made and now.
    QString secretFile() const;
    static QString linkedText() { return QStringLiteral("secret as linked"); }
    static QString secretText() { return QStringLiteral("secret changed later"); }
    /// The formula of the linked cell (B1 of the "external-link" case's sheet "Link").
    QString linkFormula() const;

    /// Every regular file made, for checking afterwards that none was changed.
    QStringList files() const;

    static QString marker(const QString& id, const QString& sheet) { return id + QLatin1Char('/') + sheet; }
    /// The length of the "long-path" case's path.
    static constexpr int LongPathLength = 250;

private:
    void makeCase(SpreadsheetKit& kit, CorpusCase& entry);
    void add(const QString& id, const QString& what, const QString& relativePath, CorpusCase::Expect expect);

    QString m_root;
    QString m_outside;
    QList<CorpusCase> m_cases;
};
