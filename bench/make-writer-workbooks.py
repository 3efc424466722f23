#!/usr/bin/python3
"""Writes the benchmarks' workbooks with the tools people write workbooks with.

    make-writer-workbooks.py openpyxl FOLDER [--workbooks N] [--sheets S] [--rows R] [--columns C]
    make-writer-workbooks.py reports FOLDER [--workbooks N]

openpyxl: book0001.xlsx..., S sheets ("Data" when there is one, else Sheet1...) of R rows and C columns
(at least 3): a text, C - 2 numbers and a formula multiplying them, written by openpyxl as a script
would: its styles, theme and document properties, formulas without results.

reports: XlsxWriter workbooks as a report is made: a sheet "Report" with a merged title, number formats
(money, percentages, dates), totals as formulas, a column chart of the figures, a logo image and comments,
and a sheet "Data" of formatted rows.

Everything is seeded by the workbook's number and the image is drawn here, so every run writes the same
cells; the packages differ only in the writers' timestamps.
"""
import argparse
import datetime
import io
import os
import random
import struct
import zlib

FIXED_TIME = datetime.datetime(2024, 3, 1, 9, 30, 0)


def tiny_png(width=32, height=16):
    """A small opaque RGB picture, two colour bands with a diagonal, as a PNG."""
    rows = []
    for y in range(height):
        row = bytearray([0])  # no filter
        for x in range(width):
            if x == y * width // height:
                row += bytes((250, 250, 250))
            elif y < height // 2:
                row += bytes((31, 78, 121))
            else:
                row += bytes((214, 96, 36))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def column_letter(index):
    letters = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def write_openpyxl(path, w, sheets, rows, columns):
    import openpyxl

    book = openpyxl.Workbook()
    book.properties.creator = "bench"
    book.properties.created = FIXED_TIME
    book.properties.modified = FIXED_TIME
    first = book.active
    numbers = columns - 2
    titles = ["Item"] + [f"Value {n + 1}" for n in range(numbers)] + ["Product"]
    for s in range(1, sheets + 1):
        sheet = first if s == 1 else book.create_sheet()
        sheet.title = "Data" if sheets == 1 else f"Sheet{s}"
        generator = random.Random(w * 1000 + s)
        sheet.append(titles)
        for r in range(2, rows + 1):
            values = [generator.randint(1, 97)] + [round(generator.uniform(0, 100), 2) for _ in range(numbers - 1)]
            formula = "=" + "*".join(f"{column_letter(c)}{r}" for c in range(1, numbers + 1))
            sheet.append([f"Item {w}-{s}-{r}"] + values + [formula])
    book.save(path)


def write_report(path, w):
    import xlsxwriter

    generator = random.Random(w)
    book = xlsxwriter.Workbook(path)
    book.set_properties({"title": f"Report {w}", "author": "bench", "created": FIXED_TIME})
    title = book.add_format({"bold": True, "font_size": 14, "align": "center", "valign": "vcenter",
                             "bg_color": "#DDEBF7", "border": 1})
    header = book.add_format({"bold": True, "bottom": 2, "bg_color": "#F2F2F2"})
    money = book.add_format({"num_format": "#,##0.00 [$€-407]"})
    percent = book.add_format({"num_format": "0.0%"})
    date = book.add_format({"num_format": "yyyy-mm-dd"})
    total = book.add_format({"bold": True, "num_format": "#,##0.00 [$€-407]", "top": 1})

    report = book.add_worksheet("Report")
    report.set_column("A:A", 22)
    report.set_column("B:E", 14)
    report.merge_range("A1:E1", f"Quarterly report {w}", title)
    report.set_row(0, 28)
    report.write_row(1, 0, ["Region", "Date", "Revenue", "Cost", "Margin"], header)
    regions = 12
    for i in range(regions):
        r = i + 2
        report.write_string(r, 0, f"Region {i + 1}")
        report.write_datetime(r, 1, FIXED_TIME + datetime.timedelta(days=7 * i + w % 30), date)
        report.write_number(r, 2, round(generator.uniform(1000, 90000), 2), money)
        report.write_number(r, 3, round(generator.uniform(500, 60000), 2), money)
        report.write_formula(r, 4, f"=IF(C{r + 1}=0,0,(C{r + 1}-D{r + 1})/C{r + 1})", percent)
    last = regions + 2
    report.write_string(last, 0, "Total", header)
    report.write_formula(last, 2, f"=SUM(C3:C{last})", total)
    report.write_formula(last, 3, f"=SUM(D3:D{last})", total)
    report.write_comment("C2", "Revenue before tax, in euros.", {"author": "bench"})
    report.write_comment(f"A{last + 1}", f"Checked for report {w}.", {"author": "bench"})
    report.write_comment("E2", "Margin = (revenue - cost) / revenue.", {"author": "bench"})

    chart = book.add_chart({"type": "column"})
    chart.add_series({"name": "Revenue", "categories": ["Report", 2, 0, last - 1, 0],
                      "values": ["Report", 2, 2, last - 1, 2]})
    chart.add_series({"name": "Cost", "categories": ["Report", 2, 0, last - 1, 0],
                      "values": ["Report", 2, 3, last - 1, 3]})
    chart.set_title({"name": f"Revenue and cost {w}"})
    report.insert_chart("G2", chart, {"x_scale": 1.2, "y_scale": 1.1})
    report.insert_image("G20", "logo.png", {"image_data": io.BytesIO(tiny_png()), "x_scale": 2, "y_scale": 2})

    data = book.add_worksheet("Data")
    data.write_row(0, 0, ["Order", "Date", "Quantity", "Price", "Discount", "Amount"], header)
    for i in range(60):
        r = i + 1
        data.write_string(r, 0, f"Order {w}-{r}")
        data.write_datetime(r, 1, FIXED_TIME + datetime.timedelta(days=i), date)
        data.write_number(r, 2, generator.randint(1, 40))
        data.write_number(r, 3, round(generator.uniform(1, 500), 2), money)
        data.write_number(r, 4, generator.choice((0, 0.05, 0.1, 0.15)), percent)
        data.write_formula(r, 5, f"=C{r + 1}*D{r + 1}*(1-E{r + 1})", money)
    data.freeze_panes(1, 0)
    data.autofilter(0, 0, 60, 5)
    book.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("writer", choices=("openpyxl", "reports"))
    parser.add_argument("folder")
    parser.add_argument("--workbooks", type=int, default=100)
    parser.add_argument("--sheets", type=int, default=1)
    parser.add_argument("--rows", type=int, default=20)
    parser.add_argument("--columns", type=int, default=4)
    options = parser.parse_args()
    if options.columns < 3:
        parser.error("--columns is at least 3")
    os.makedirs(options.folder, exist_ok=True)
    for w in range(1, options.workbooks + 1):
        path = os.path.join(options.folder, f"book{w:04d}.xlsx")
        if options.writer == "openpyxl":
            write_openpyxl(path, w, options.sheets, options.rows, options.columns)
        else:
            write_report(path, w)


if __name__ == "__main__":
    main()
