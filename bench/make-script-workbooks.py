#!/usr/bin/env python3
"""Writes the benchmark's workbooks the way scripts and exporters do: formulas without cached results.

    make-script-workbooks.py FOLDER [--workbooks N] [--sheets S] [--rows R]

Same shape and content as `merge_office generate` (book01.xlsx..., S sheets of R rows and 5 columns: a
text, three numbers and the formula =B*C*(1-D)), but written directly as SpreadsheetML: shared strings, and
each formula cell carrying an empty value, as the usual Python writers leave it.
"""
import argparse
import os
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
HEADER = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def column(index):
    return "ABCDE"[index]


def sheet_xml(strings, w, s, rows):
    out = [HEADER, f'<worksheet xmlns="{MAIN}"><sheetData>']

    def text(value):
        strings.append(value)
        return len(strings) - 1

    titles = ["Item", "Quantity", "Price", "Discount", "Total"]
    out.append('<row r="1">')
    for i, title in enumerate(titles):
        out.append(f'<c r="{column(i)}1" t="s"><v>{text(title)}</v></c>')
    out.append("</row>")
    for r in range(2, rows + 1):
        seed = w * 7919 + s * 104729 + r
        quantity = seed % 97 + 1
        price = (seed * 3) % 1000 / 10
        discount = seed % 5 / 100
        out.append(
            f'<row r="{r}"><c r="A{r}" t="s"><v>{text(f"Item {w}-{s}-{r}")}</v></c>'
            f'<c r="B{r}"><v>{quantity}</v></c><c r="C{r}"><v>{price:g}</v></c>'
            f'<c r="D{r}"><v>{discount:g}</v></c><c r="E{r}"><f>B{r}*C{r}*(1-D{r})</f><v></v></c></row>'
        )
    out.append("</sheetData></worksheet>")
    return "".join(out)


def escape(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_workbook(path, w, sheets, rows):
    strings = []
    parts = {}
    for s in range(1, sheets + 1):
        parts[f"xl/worksheets/sheet{s}.xml"] = sheet_xml(strings, w, s, rows)
    parts["xl/sharedStrings.xml"] = (
        HEADER + f'<sst xmlns="{MAIN}" count="{len(strings)}" uniqueCount="{len(strings)}">'
        + "".join(f"<si><t>{escape(t)}</t></si>" for t in strings) + "</sst>"
    )
    sheet_entries = "".join(
        f'<sheet name="Sheet{s}" sheetId="{s}" r:id="rId{s}"/>' for s in range(1, sheets + 1)
    )
    parts["xl/workbook.xml"] = (
        HEADER + f'<workbook xmlns="{MAIN}" xmlns:r="{RELS}"><sheets>{sheet_entries}</sheets></workbook>'
    )
    relations = "".join(
        f'<Relationship Id="rId{s}" Type="{RELS}/worksheet" Target="worksheets/sheet{s}.xml"/>'
        for s in range(1, sheets + 1)
    )
    relations += (
        f'<Relationship Id="rId{sheets + 1}" Type="{RELS}/sharedStrings" Target="sharedStrings.xml"/>'
    )
    parts["xl/_rels/workbook.xml.rels"] = HEADER + f'<Relationships xmlns="{PACKAGE_RELS}">{relations}</Relationships>'
    parts["_rels/.rels"] = (
        HEADER + f'<Relationships xmlns="{PACKAGE_RELS}"><Relationship Id="rId1" '
        f'Type="{RELS}/officeDocument" Target="xl/workbook.xml"/></Relationships>'
    )
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{s}.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for s in range(1, sheets + 1)
    )
    parts["[Content_Types].xml"] = (
        HEADER + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        + overrides + "</Types>"
    )
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("[Content_Types].xml", parts.pop("[Content_Types].xml"))
        for name, content in parts.items():
            package.writestr(name, content)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--workbooks", type=int, default=50)
    parser.add_argument("--sheets", type=int, default=3)
    parser.add_argument("--rows", type=int, default=1000)
    options = parser.parse_args()
    os.makedirs(options.folder, exist_ok=True)
    for w in range(1, options.workbooks + 1):
        write_workbook(os.path.join(options.folder, f"book{w:02d}.xlsx"), w, options.sheets, options.rows)


if __name__ == "__main__":
    main()
