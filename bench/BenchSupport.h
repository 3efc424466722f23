#pragma once

#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <QString>

class SpreadsheetKit;

// What the office benchmarks share: their workbooks and the floor's few steps.

/// The benchmarks' workbooks: book01.xlsx... in folder, each with `sheets` sheets of `rows` rows and
/// 5 columns: a text, three numbers and a formula over them. The same numbers on every machine.
void makeBenchWorkbooks(SpreadsheetKit& kit, const QString& folder, int workbooks, int sheets, int rows);

/// The peak resident size of a process in kB (VmHWM), 0 when unknown.
long long peakMemoryKb(qint64 pid);

/// A new hidden Calc document.
css::uno::Reference<css::sheet::XSpreadsheetDocument> newHiddenDocument(
    OfficeConnection& connection, const OfficeConnection::Session& session);

/// Imports every sheet of source at the end of target: no sheet goes in front of another.
void appendAllSheets(OfficeConnection& connection, const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source);

/// Removes the target's first sheet (a new document's initial one); returns how many sheets are left.
int removeFirstSheet(OfficeConnection& connection, const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target);
