#pragma once

#include <QString>

class Dialogs;
class FileList;
class Settings;

// The sample workbooks shipped in "Samples" beside the program, recorded once in scrambled form.
namespace SampleFiles {

/// Character shift by the key's codes (one yield per character); throws Failure 6 past 32767 characters.
QString Scramble(const QString& text, const QString& key);
QString Unscramble(const QString& text, const QString& key);
QString ScrambleKey();

/// Records the files of the sample folder in the program folder in Snapshot; traps nothing.
void RecordSampleFiles(Settings& settings, const QString& programFolder);

/// Appends the recorded samples that exist and are not listed, then offers to open the sample folder.
void AddSampleFiles(FileList& list, Settings& settings, Dialogs& dialogs, const QString& programFolder);

/// "Load Sample/Example Files": AddSampleFiles as step 100 under its own error report.
void run(FileList& list, Settings& settings, Dialogs& dialogs, const QString& programFolder);

} // namespace SampleFiles
