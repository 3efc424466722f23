#pragma once

#include "import/CalcApi.h"

class OfficeSuite;

// The Calc module: the property builder.
namespace Calc {

/// A plain property value; asks the office for a service manager first, as the dispatch needs one.
PropertyValue MakePropertyValue(OfficeSuite& office, const QString& name, const QVariant& value);

} // namespace Calc
