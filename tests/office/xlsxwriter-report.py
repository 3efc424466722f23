#!/usr/bin/python3
"""Writes a small report with XlsxWriter, as a script writes one, for TestPooledMerge: every row of its
sheet 15 points high unless it says otherwise.

    xlsxwriter-report.py FILE

"Report": a merged title 28 points high, a header, six rows of a text, a date and an amount (the fourth
hidden), a total as a formula, a comment on C2, and a column chart of the amounts from E2 reaching below
the content.
"""
import datetime
import sys

import xlsxwriter


def main(path):
    book = xlsxwriter.Workbook(path)
    title = book.add_format({"bold": True, "font_size": 14, "align": "center"})
    money = book.add_format({"num_format": "#,##0.00"})
    date = book.add_format({"num_format": "yyyy-mm-dd"})
    report = book.add_worksheet("Report")
    report.merge_range("A1:C1", "Quarterly report", title)
    report.set_row(0, 28)
    report.write_row(1, 0, ["Region", "Date", "Revenue"])
    for i in range(6):
        report.write_string(i + 2, 0, f"Region {i + 1}")
        report.write_datetime(i + 2, 1, datetime.datetime(2024, 3, 1) + datetime.timedelta(days=7 * i), date)
        report.write_number(i + 2, 2, 1000.5 * (i + 1), money)
    report.set_row(5, None, None, {"hidden": True})
    report.write_formula(8, 2, "=SUM(C3:C8)", money)
    report.write_comment("C2", "Revenue before tax.", {"author": "Reviewer"})
    chart = book.add_chart({"type": "column"})
    chart.add_series({"categories": ["Report", 2, 0, 7, 0], "values": ["Report", 2, 2, 7, 2]})
    report.insert_chart("E2", chart)
    book.close()


if __name__ == "__main__":
    main(sys.argv[1])
