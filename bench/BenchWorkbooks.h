#pragma once

#include <QString>

class SpreadsheetKit;

/// The benchmarks' workbooks: book01.xlsx... in folder, each with `sheets` sheets of `rows` rows and
/// 5 columns: a text, three numbers and a formula over them. The same numbers on every machine.
void makeBenchWorkbooks(SpreadsheetKit& kit, const QString& folder, int workbooks, int sheets, int rows);
