#pragma once

/// How a new sheet is named, as the window's two options (or the command line) choose it.
enum class NamingOption
{
    /// Neither option is selected: a sheet keeps the name it has.
    Neither,
    /// The worksheet's name, cleaned.
    SheetName,
    /// The workbook's file name without extension, " - ", the worksheet's name, each cleaned.
    FileAndSheet,
    /// The worksheet's own name, only the characters the office refuses replaced (the batch program only).
    Original
};
