#pragma once

#include "import/CalcApi.h"

#include <QStringList>

class OfficeSuite;

// The Calc module: the initial-sheet bookkeeping, the name-clash counter and the property builder.
namespace Calc {

/// Name clashes found so far in the document being filled; reset by the import run per new document.
extern int DuplicateCount;
/// The sheet names of the most recently created document, in index order.
extern QStringList InitialSheetNames;

/// Replaces InitialSheetNames with the document's sheet names; a failure leaves the rest empty.
void RememberInitialSheets(CalcDocument& document);

/// Removes every remembered sheet by name, in recorded order; stops at the first failure.
void RemoveInitialSheets(CalcDocument& document);

/// A plain property value; asks the office for a service manager first, as the dispatch needs one.
PropertyValue MakePropertyValue(OfficeSuite& office, const QString& name, const QVariant& value);

} // namespace Calc
