#pragma once

#include "import/uno/OfficeBackend.h"
#include "import/uno/SpreadsheetKit.h"

#include <memory>
#include <QByteArray>
#include <QTemporaryDir>

/**
 * A real headless office for one test program: a scratch profile in a temporary folder (so its own
 * pipe), configured through the environment as a user would. The office is shut down at the end; should
 * the test program die instead, a watcher process kills the office and removes the folder.
 */
class OfficeFixture
{
public:
    /// @p visible: the office shows its documents in windows, as the window's own office does (it needs an X
    /// server).
    explicit OfficeFixture(int callTimeoutMs = 0, bool visible = false);
    ~OfficeFixture();

    OfficeBackend& backend() { return *m_backend; }
    SpreadsheetKit& kit() { return *m_kit; }
    /// The options the backend was made with (from the environment).
    const OfficeOptions& options() const { return m_options; }
    /// A path in the scratch folder for the test's own files.
    QString path(const QString& name) const;
    /// Connects now, starting the office, so the tests proper do not include its start.
    void start();
    /// Replaces the backend by a fresh one on the same profile, as a later program start would make.
    void restartProgram();

private:
    void watchForCrash() const;

    QTemporaryDir m_dir;
    OfficeOptions m_options;
    std::unique_ptr<OfficeBackend> m_backend;
    std::unique_ptr<SpreadsheetKit> m_kit;
};

/// Kills the office process @p pid and waits until it is gone: once its parent has reaped it, as until then
/// it stands as a zombie without an exe. False when there was nothing to kill.
bool killOffice(qint64 pid);

/// SHA-256 of a file's bytes, empty when it cannot be read: shows that a file was left untouched.
QByteArray fileHash(const QString& path);

/// A member of a zip package such as a saved .ods or .xlsx; empty when it has none or cannot be read.
QByteArray zipMember(const QString& path, const QString& name);
