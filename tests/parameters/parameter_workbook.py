"""openpyxl's side of the parameter workbook tests.

Usage:
  parameter_workbook.py read <file.xlsx>
      Prints {"sheets": [...], "active": name, "cells": {"A1": ["str", "text"], ...},
      "widths": {"C": 33.0}} as JSON; dates in ISO form.
  parameter_workbook.py write <file.xlsx> <description.json> [<file.xlsx> <description.json>...]
      Writes a workbook from {"sheets": [{"title": name, "cells": {"A1": value, ...}}],
      "active": index}; a value {"datetime": ISO} or {"date": ISO} becomes a date cell. Several
      pairs write several workbooks in one run.
  parameter_workbook.py long <file.xlsx> <rows>
      Writes a parameter workbook of that many data rows, streamed as a spreadsheet program
      would save a very long list.
  parameter_workbook.py bomb <file.xlsx> <megabytes>
      Writes a small parameter workbook whose sheet inflates to that many megabytes of
      blanks between its rows: a file of a few hundred kilobytes that unpacks to far more.
"""
import datetime
import io
import json
import sys
import zipfile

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
    return [type(value).__name__, str(value)]


def read(path):
    workbook = openpyxl.load_workbook(path)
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


def cell_value(value):
    if isinstance(value, dict):
        if "datetime" in value:
            return datetime.datetime.fromisoformat(value["datetime"])
        if "date" in value:
            return datetime.date.fromisoformat(value["date"])
    return value


def write(path, description_path):
    with open(description_path, encoding="utf-8") as source:
        description = json.load(source)
    workbook = openpyxl.Workbook()
    workbook.remove(workbook.active)
    for sheet_description in description["sheets"]:
        sheet = workbook.create_sheet(sheet_description["title"])
        for reference, value in sheet_description["cells"].items():
            sheet[reference] = cell_value(value)
    workbook.active = description.get("active", 0)
    workbook.save(path)


HEADERS = ["sequence", "*Address", "Name", "*Value"]


def long(path, rows):
    workbook = openpyxl.Workbook(write_only=True)
    sheet = workbook.create_sheet("Parameters")
    sheet.append(HEADERS)
    for i in range(rows):
        sheet.append([i + 1, "E%03X" % (i % 4096), "P%d" % i, str(i % 100)])
    workbook.save(path)


def bomb(path, megabytes):
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet.append(HEADERS)
    sheet.append([1, "E014", "Bulk charging voltage(V)", "56.0"])
    plain = io.BytesIO()
    workbook.save(plain)
    with zipfile.ZipFile(plain) as source, \
            zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as target:
        for entry in source.infolist():
            data = source.read(entry.filename)
            if entry.filename != "xl/worksheets/sheet1.xml":
                target.writestr(entry, data)
                continue
            cut = data.index(b"</sheetData>")
            blanks = b" " * (1024 * 1024)
            with target.open(entry.filename, "w") as part:
                part.write(data[:cut])
                for _ in range(megabytes):
                    part.write(blanks)
                part.write(data[cut:])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    elif len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "write":
        for i in range(2, len(sys.argv), 2):
            write(sys.argv[i], sys.argv[i + 1])
    elif len(sys.argv) == 4 and sys.argv[1] == "long":
        long(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "bomb":
        bomb(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
