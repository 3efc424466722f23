#!/usr/bin/python3
"""Writes the workbook of TestScriptWrittenWorkbooks' rows with openpyxl, as a script writes one: every
sheet says defaultRowHeight="15", so the office gives all of its rows that height.

    openpyxl-rows.py FILE

"Data": a header and 19 rows (a text, two numbers, a formula without a result), row 3 40 points high, row 6
hidden, a total merged over A22:B24 as the last content, and rows 31 to 40 hidden below it. "Charted": 5 rows and a chart from A8, 15 cm
wide and 7.5 cm high. "Noted": one value in A1 and a comment on C12.
"""
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment


def main(path):
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    data.append(["Item", "Quantity", "Price", "Total"])
    for r in range(2, 21):
        data.append([f"Item {r}", r, r * 1.5, f"=B{r}*C{r}"])
    data.row_dimensions[3].height = 40
    data.row_dimensions[6].hidden = True
    data["A22"] = "Total"
    data.merge_cells("A22:B24")
    for r in range(31, 41):
        data.row_dimensions[r].hidden = True

    charted = book.create_sheet("Charted")
    for r in range(1, 6):
        charted.append([f"Month {r}", r * 10])
    chart = BarChart()
    chart.add_data(Reference(charted, min_col=2, min_row=1, max_row=5))
    chart.width = 15
    chart.height = 7.5
    charted.add_chart(chart, "A8")

    noted = book.create_sheet("Noted")
    noted["A1"] = "Note below"
    noted["C12"].comment = Comment("Checked", "Reviewer")
    book.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
