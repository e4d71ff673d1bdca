"""Writes a workbook with openpyxl for tst_xlsx to read back.

Usage: openpyxl_write.py <file.xlsx>

openpyxl computes no formulas, so the results a spreadsheet program would have
stored are put into the sheet afterwards; one formula is left without a result.
The second sheet is the active one, so the reader must honour activeTab.
"""
import datetime
import sys
import zipfile

import openpyxl


def main():
    path = sys.argv[1]
    workbook = openpyxl.Workbook()
    first = workbook.active
    first.title = "First"
    first["A1"] = "not the active sheet"

    sheet = workbook.create_sheet("Data")
    sheet["A1"] = "sequence"
    sheet["B1"] = "中文 值"
    sheet["C1"] = "<&>\"'"
    sheet["D1"] = "  padded  "
    sheet["A2"] = 42
    sheet["B2"] = -7.25
    sheet["C2"] = 1e20
    sheet["D2"] = True
    sheet["E2"] = False
    sheet["F2"] = -2147483649
    sheet["A3"] = datetime.datetime(2024, 5, 17, 13, 45, 30)
    sheet["B3"] = datetime.date(2023, 1, 2)
    sheet["C3"] = datetime.time(6, 30)
    sheet["D3"] = 0.5
    sheet["D3"].number_format = "0.00%"
    sheet["A4"] = "=SUM(A2:A2)"
    sheet["B4"] = '=A1&"x"'
    sheet["C4"] = "=A2*2"
    sheet.column_dimensions["B"].width = 33
    workbook.active = 1
    workbook.save(path)

    with zipfile.ZipFile(path) as source:
        parts = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in parts:
            if info.filename == "xl/worksheets/sheet2.xml":
                text = data.decode("utf-8")
                cached = text.replace("<f>SUM(A2:A2)</f><v></v>", "<f>SUM(A2:A2)</f><v>42</v>")
                cached = cached.replace('<c r="B4"><f>A1&amp;"x"</f><v></v>',
                                        '<c r="B4" t="str"><f>A1&amp;"x"</f><v>sequencex</v>')
                if cached.count("<v>42</v>") != 2 or "sequencex" not in cached:
                    sys.exit("openpyxl wrote formulas in an unexpected form:\n" + text)
                data = cached.encode("utf-8")
            target.writestr(info, data)


if __name__ == "__main__":
    main()
