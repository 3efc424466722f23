// Makes the bad-input corpus in a folder, for looking at it or feeding it to a program by hand:
//   make-corpus <folder>
// Starts a headless office on a scratch profile for the workbooks that must be made through it.

#include "base/Failure.h"
#include "corpus/Corpus.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/SpreadsheetKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        err << "usage: make-corpus <folder>\n";
        return 2;
    }
    QTemporaryDir profile;
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    options.profileDir = profile.filePath(QStringLiteral("profile"));
    OfficeBackend backend(options);
    int status = 0;
    try {
        SpreadsheetKit kit(backend);
        Corpus corpus(arguments.at(1));
        corpus.make(kit);
        for (const CorpusCase& entry : corpus.cases())
            out << entry.id << '\t' << entry.path << '\n';
    } catch (const Failure& failure) {
        err << failure.description() << '\n';
        status = 1;
    }
    backend.shutDownOffice();
    return status;
}
