/*
 * Turns one profile path and an optional memory limit into a single call of OfficeKeeper::watch.
 * The arguments are checked in full before the watch begins: wrong usage prints the usage text on
 * standard error and ends with status 2, while --help prints the same text on standard output and
 * ends with status 0.
 */
#include "import/uno/process/OfficeKeeper.h"

#include <cstring>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QString usage()
{
    return QStringLiteral(
        "Usage: mergeloft-office-keeper [--renew-above=KB] PROFILE\n"
        "Ends the office that mergeloft-batch --keep-office left running on the office profile PROFILE\n"
        "once its time is up, never while a mergeloft-batch run is using it; exits when the office has\n"
        "ended or is no longer kept. Meanwhile, an office holding more than KB kilobytes of memory\n"
        "(default %1) is replaced by a fresh one, once after each run that kept it.\n"
        "mergeloft-batch starts it; see mergeloft-batch(1).\n")
        .arg(KeptOffice::RenewAboveKb);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList { QStringLiteral("--help") }) {
        QTextStream(stdout) << usage();
        return 0;
    }
    qint64 renewAboveKb = KeptOffice::RenewAboveKb;
    bool valid = true;
    if (arguments.size() == 2 && arguments.first().startsWith(QLatin1String("--renew-above=")))
        renewAboveKb = arguments.first().mid(int(std::strlen("--renew-above="))).toLongLong(&valid);
    else if (arguments.size() != 1)
        valid = false;
    // A KB text that is no number arrives here with valid false. A leading "-" marks an option, so
    // a profile folder named that way has to be given as "./-name".
    if (!valid || renewAboveKb < 0 || arguments.last().startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << usage();
        return 2;
    }
    OfficeKeeper::watch(QDir::cleanPath(QFileInfo(arguments.last()).absoluteFilePath()), renewAboveKb);
    return 0;
}
