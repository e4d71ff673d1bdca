"""Prints what openpyxl reads from a workbook, as JSON, for tst_xlsx.

Usage: openpyxl_read.py <file.xlsx>
Output: {"sheets": [...], "active": name,
         "cells": {"A1": ["str", "text"], ...}, "widths": {"C": 20.0}}
Dates and times are given in ISO form.
"""
import datetime
import json
import sys

import openpyxl


def describe(value):
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", value]
    if isinstance(value, float):
        return ["float", value]
    if isinstance(value, str):
        return ["str", value]
    if isinstance(value, datetime.datetime):
        return ["datetime", value.isoformat()]
    if isinstance(value, datetime.date):
        return ["date", value.isoformat()]
    if isinstance(value, datetime.time):
        return ["time", value.isoformat()]
    return [type(value).__name__, str(value)]


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    sheet = workbook.active
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                cells[cell.coordinate] = describe(cell.value)
    widths = {}
    for letter, dimension in sheet.column_dimensions.items():
        if dimension.customWidth:
            widths[letter] = dimension.width
    json.dump({"sheets": workbook.sheetnames, "active": sheet.title, "cells": cells,
               "widths": widths}, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
