#!/usr/bin/env python3
"""Writes workbooks with openpyxl, as scripts write them, for the desktop tests and the window soak.

    make-workbooks.py FOLDER --workbooks N [--sheets S] [--rows R] [--columns C] [--expect FILE]

book001.xlsx, book002.xlsx...: S worksheets ("Data" alone, else "North", "South", "West"...) of R rows and C
columns: a header row, then a text, numbers, and with five columns or more a formula over the numbers in
the last one. The same arguments always give the same files.

--expect writes what the window makes of them with its first naming option, in office-sheets' form
(document and sheet lines): the workbooks in list order (by name), each document up to 256 sheets counting
the one a new document starts with (removed at the end; --initial-sheets when the profile says otherwise), the
last workbook's worksheets first in a document and each workbook's in their own order (taken last first), a
name met again in the same document numbered after the document's clashes so far, whatever the name: 2, 3...
"""
import argparse
import datetime
import os

import openpyxl

SHEETS_PER_DOCUMENT = 256
NAMES = ["North", "South", "West", "East", "Central", "Overseas"]
STAMP = datetime.datetime(2025, 1, 6, 9, 0, 0)


def sheet_names(count):
    if count == 1:
        return ["Data"]
    return [NAMES[i] if i < len(NAMES) else f"Part{i + 1}" for i in range(count)]


def write_workbook(path, index, sheets, rows, columns):
    book = openpyxl.Workbook()
    book.remove(book.active)
    formula = columns >= 5
    for s, name in enumerate(sheet_names(sheets)):
        sheet = book.create_sheet(name)
        sheet.append(["Item"] + [f"Value {c}" for c in range(1, columns)])
        for r in range(1, rows):
            values = [f"Item {index}-{s + 1}-{r}"]
            values += [(index * 7 + s * 13 + r * (c + 3)) % 1000 + c / 4 for c in range(1, columns)]
            if formula:
                values[-1] = f"=B{r + 1}*C{r + 1}-D{r + 1}"
            sheet.append(values)
    book.properties.created = STAMP
    book.properties.modified = STAMP
    book.properties.creator = "mergeloft tests"
    book.save(path)


def expected(workbooks, sheets, rows, columns, initial_sheets):
    """The documents the window makes, each a list of (name, rows, columns), first sheet first."""
    names = sheet_names(sheets)
    room = SHEETS_PER_DOCUMENT - initial_sheets
    documents = []
    current = []
    taken = set()
    clashes = 1
    for _ in range(workbooks):
        # A workbook's worksheets are taken last first, each put in front of the sheets there; those that
        # find no room go on in a further document.
        for name in reversed(names):
            if len(current) == room:
                documents.append(current)
                current, taken, clashes = [], set(), 1
            if name.upper() in taken:
                clashes += 1
                name = f"{name}{clashes}"
            taken.add(name.upper())
            current.insert(0, (name, rows, columns))
    if current:
        documents.append(current)
    return documents


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--workbooks", type=int, required=True)
    parser.add_argument("--sheets", type=int, default=1)
    parser.add_argument("--rows", type=int, default=20)
    parser.add_argument("--columns", type=int, default=4)
    parser.add_argument("--expect")
    parser.add_argument("--initial-sheets", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for w in range(1, args.workbooks + 1):
        write_workbook(os.path.join(args.folder, f"book{w:03d}.xlsx"), w, args.sheets, args.rows, args.columns)
    if args.expect:
        with open(args.expect, "w", encoding="utf-8") as out:
            for d, document in enumerate(expected(args.workbooks, args.sheets, args.rows, args.columns, args.initial_sheets), 1):
                out.write(f"document {d} visible {len(document)}\n")
                for s, (name, rows, columns) in enumerate(document, 1):
                    out.write(f"sheet {d} {s} {rows}x{columns} {name}\n")


if __name__ == "__main__":
    main()
