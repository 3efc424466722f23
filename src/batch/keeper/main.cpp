#include "import/uno/OfficeKeeper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QString usage()
{
    return QStringLiteral(
        "Usage: mergeloft-office-keeper PROFILE\n"
        "Ends the office that mergeloft-batch --keep-office left running on the office profile PROFILE\n"
        "once its time is up, never while a mergeloft-batch run is using it; exits when the office has\n"
        "ended or is no longer kept. mergeloft-batch starts it; see mergeloft-batch(1).\n");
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
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << usage();
        return 2;
    }
    OfficeKeeper::watch(QDir::cleanPath(QFileInfo(arguments.first()).absoluteFilePath()));
    return 0;
}
