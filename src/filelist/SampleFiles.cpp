/*
 * Records the paths of the sample workbooks as one scrambled setting and later adds them from it
 * to the list. Recording joins the paths with "|" and scrambles the result; loading reverses both
 * steps, so the two must agree on separator and key. Scrambling and unscrambling share one byte
 * shift that differs in sign alone. run() wraps the loading in a procedure step.
 */
#include "filelist/SampleFiles.h"

#include "base/Dialogs.h"
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/Settings.h"
#include "filelist/AddFolder.h"
#include "filelist/FileList.h"
#include "filelist/ListPaths.h"

#include <QUrl>

namespace {

constexpr qsizetype MaxCharacters = 32767;

QString sampleFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("/Samples/");
}

/// Shifts each code by the key's codes, used cyclically; `sign` +1 scrambles, -1 unscrambles.
QByteArray shift(const QByteArray& codes, const QString& key, int sign)
{
    // The limit counts bytes, so when scrambling, a path character outside ASCII uses up more than
    // one.
    if (codes.size() > MaxCharacters)
        throw Failure(QStringLiteral("Overflow"), ErrorNumber::Overflow);
    const QByteArray keyCodes = key.toUtf8();
    // An empty key would make the modulo below divide by zero; an empty text never reaches it and
    // gives an empty result.
    if (keyCodes.isEmpty() && !codes.isEmpty())
        throw Failure(QStringLiteral("Division by zero"), 11);
    QByteArray result;
    result.reserve(codes.size());
    for (qsizetype p = 0; p < codes.size(); ++p) {
        EventLoop::yield();
        // Plain char may be signed; without the cast a code such as 200 could read as -56.
        const int c = static_cast<unsigned char>(codes.at(p));
        const int k = static_cast<unsigned char>(keyCodes.at(p % keyCodes.size()));
        // Wrapping by 255 rather than 256 keeps codes 1 to 255 in that range, so none becomes
        // zero. With key code 100, 200 gives 300 and wraps to 45; back again, 45 gives -55 and
        // wraps to 200.
        int v = c + sign * k;
        if (sign > 0 && v > 255)
            v -= 255;
        else if (sign < 0 && v < 1)
            v += 255;
        result.append(static_cast<char>(v));
    }
    return result;
}

} // namespace

namespace SampleFiles {

QString Scramble(const QString& text, const QString& key)
{
    // Latin-1 gives every shifted byte one character of the same code, so the result can be held
    // as text and read back byte by byte.
    return QString::fromLatin1(shift(text.toUtf8(), key, +1));
}

QString Unscramble(const QString& text, const QString& key)
{
    QByteArray codes;
    codes.reserve(text.size());
    // A character outside the single-byte range stands for "?", as the code page would have it.
    for (const QChar c : text)
        codes.append(c.unicode() > 255 ? '?' : static_cast<char>(c.unicode()));
    return QString::fromUtf8(shift(codes, key, -1));
}

QString ScrambleKey()
{
    return QStringLiteral("fernmoth");
}

void RecordSampleFiles(Settings& settings, const QString& programFolder)
{
    // The listing gives names, so the folder is put in front of each below; the stored paths
    // therefore carry the program folder as it was when recorded.
    const QStringList names
        = AddFolder::ListFilesInFolder(programFolder + QStringLiteral("/Samples"), QStringLiteral("*.*"));
    QString plain;
    for (const QString& name : names)
        plain += sampleFolder(programFolder) + name + QLatin1Char('|');
    // Drops the separator after the last path, which would otherwise split into an extra empty
    // part.
    if (!plain.isEmpty())
        plain.chop(1);
    settings.set(Settings::Snapshot, Scramble(plain, ScrambleKey()));
}

void AddSampleFiles(FileList& list, Settings& settings, Dialogs& dialogs, const QString& programFolder)
{
    const QString plain = Unscramble(settings.get(Settings::Snapshot), ScrambleKey());
    // Splitting an empty text would yield one empty part instead of none.
    const QStringList parts = plain.isEmpty() ? QStringList() : plain.split(QLatin1Char('|'));
    for (const QString& part : parts) {
        // The list is consulted again for each part, so a path recorded twice is added once.
        if (ListPaths::FileExists(part) && !ListPaths::IsInList(list, part))
            list.append(part);
    }
    // The question comes even when nothing was added, and the folder opened is the current one,
    // not the one recorded.
    const Dialogs::Answer answer = dialogs.message(
        QStringLiteral(
            "Would you like this software to open the folder where these sample files are stored (so "
            "that you can view them before working with them)?"),
        dialogs.appTitle(), Dialogs::Buttons::YesNo, Dialogs::Icon::None);
    if (answer == Dialogs::Answer::Yes)
        dialogs.openUrl(QUrl::fromLocalFile(sampleFolder(programFolder)));
}

void run(FileList& list, Settings& settings, Dialogs& dialogs, const QString& programFolder)
{
    Procedure procedure(dialogs, Locations::loadSamples());
    procedure.step(100, [&] { AddSampleFiles(list, settings, dialogs, programFolder); });
}

} // namespace SampleFiles
