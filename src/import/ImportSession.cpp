/*
 * Records a document's sheet names by index, so that those sheets can later be removed by name
 * even after others have shifted their positions.
 */
#include "import/ImportSession.h"

#include "import/CalcApi.h"

void ImportSession::RememberInitialSheets(CalcDocument& document)
{
    const int count = document.sheetCount();
    initialSheetNames = QStringList(count, QString());
    for (int i = 0; i < count; ++i)
        initialSheetNames[i] = document.sheetName(i);
}

void ImportSession::RemoveInitialSheets(CalcDocument& document)
{
    for (const QString& name : std::as_const(initialSheetNames))
        document.removeByName(name);
}
