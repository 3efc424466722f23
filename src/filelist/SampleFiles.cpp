#include "SampleFiles.h"
// Placeholder: implemented with the sample files.
QString SampleFiles::Scramble(const QString& t, const QString&) { return t; }
QString SampleFiles::Unscramble(const QString& t, const QString&) { return t; }
QString SampleFiles::ScrambleKey() { return QStringLiteral("fernmoth"); }
void SampleFiles::RecordSampleFiles(Settings&) {}
void SampleFiles::AddSampleFiles(FileList&, Settings&, Dialogs&) {}
void SampleFiles::PushButton11_Click(FileList&, Settings&, Dialogs&) {}
