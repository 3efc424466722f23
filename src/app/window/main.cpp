#include "import/uno/OfficeBackend.h"
#include "shell/Settings.h"
#include "window/Form1.h"
#include "window/QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mergeloft"));

    int status = 0;
    {
        QtDialogs dialogs;
        Settings settings;
        OfficeBackend backend(OfficeOptions::fromEnvironment());
        Form1 form(
            { dialogs, settings, backend.office(), backend.reader(), QApplication::applicationDirPath() });
        dialogs.setOwner(&form);
        if (form.Form_Load()) {
            form.showCentred();
            status = QApplication::exec();
        }
    }
    return status;
}
