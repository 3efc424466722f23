#include "import/Calc.h"

namespace Calc {

PropertyValue MakePropertyValue(OfficeSuite& office, const QString& name, const QVariant& value)
{
    // The service manager only proves the office is there; it is released on return.
    const auto serviceManager = office.createServiceManager();
    if (!serviceManager)
        throw Failure(QStringLiteral("ActiveX component can't create object"), 429);
    return PropertyValue { name, value };
}

} // namespace Calc
