#include "import/Calc.h"

namespace Calc {

int DuplicateCount = 0;
QStringList InitialSheetNames;

void RememberInitialSheets(CalcDocument& document)
{
    const int count = document.sheetCount();
    InitialSheetNames = QStringList(count, QString());
    for (int i = 0; i < count; ++i)
        InitialSheetNames[i] = document.sheetName(i);
}

void RemoveInitialSheets(CalcDocument& document)
{
    for (const QString& name : std::as_const(InitialSheetNames))
        document.removeByName(name);
}

PropertyValue MakePropertyValue(OfficeSuite& office, const QString& name, const QVariant& value)
{
    // The service manager only proves the office is there; it is released on return.
    const auto serviceManager = office.createServiceManager();
    if (!serviceManager)
        throw Failure(QStringLiteral("ActiveX component can't create object"), 429);
    return PropertyValue{name, value};
}

} // namespace Calc
