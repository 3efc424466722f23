#include "base/Settings.h"
#include "base/TerminationSignals.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/ReadingPool.h"
#include "window/Form1.h"
#include "window/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mergeloft"));

    int status = 0;
    {
        QtDialogs dialogs;
        Settings settings;
        OfficeBackend backend(OfficeOptions::fromEnvironment());
        // A long list is read ahead by headless offices beside the window's, on profiles named after its.
        ReadingPool readingOffices(
            backend, QDir::cleanPath(QFileInfo(backend.profileDir()).absoluteFilePath()));
        {
            Form1 form({ dialogs, settings, backend.office(), backend.reader(),
                QApplication::applicationDirPath(), &readingOffices });
            dialogs.setOwner(&form);
            // Ended from outside (logging out, a terminal's ^C): closed as by its close button.
            TerminationSignals::watch(&form, [&form] { form.close(); });
            if (form.Form_Load()) {
                form.showCentred();
                status = QApplication::exec();
            }
            dialogs.setOwner(nullptr);
        }
        // The merged documents keep their office running; an office with none would stay, invisible,
        // until the user logs out.
        backend.endIfUnused();
    }
    return status;
}
