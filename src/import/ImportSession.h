#pragma once

#include <QStringList>

class CalcDocument;

/**
 * @brief What one "Start Importing To Calc" leaves for the next: the name-clash counter and the initial
 * sheet names of the newest document.
 *
 * The window keeps one for its whole life and the batch program one for its run; each import run is
 * handed it.
 */
struct ImportSession
{
    /// Name clashes found so far in the document being filled; reset by the import run per new document.
    int duplicateCount = 0;
    /// The sheet names of the most recently created document, in index order.
    QStringList initialSheetNames;

    /// Replaces initialSheetNames with the document's sheet names; a failure leaves the rest empty.
    void RememberInitialSheets(CalcDocument& document);

    /// Removes every remembered sheet by name, in recorded order; stops at the first failure.
    void RemoveInitialSheets(CalcDocument& document);
};
