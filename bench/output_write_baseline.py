#!/usr/bin/python3
"""Reference for output_write_bench: the account balances summary (one sheet per code,
one row per report with a link, 18 amounts, totals formulas, grid, amount format)
written with openpyxl for the same N reports and M codes.

usage: output_write_baseline.py [reports=500] [codes=50] [out.xlsx]
"""
import sys
import time

import openpyxl
from openpyxl.styles import Border, Font, Side

reports = int(sys.argv[1]) if len(sys.argv) > 1 else 500
codes = int(sys.argv[2]) if len(sys.argv) > 2 else 50
out = sys.argv[3] if len(sys.argv) > 3 else "/tmp/output_write_baseline.xlsx"
fmt = '_-* # ### ### ##0.00_-;-* # ### ### ##0.00_-;_-* "-"??_-;_-@_-'
columns = [c for c in range(3, 23) if c not in (9, 16)]
thin = Side(style="thin")
grid = Border(left=thin, right=thin, top=thin, bottom=thin)
bold = Font(bold=True)

start = time.time()
wb = openpyxl.Workbook()
for c in range(codes):
    ws = wb.create_sheet("Сметка %d" % (6000 + c), 0)
    ws["B1"] = "Сметка %d-Наименование" % (6000 + c)
    ws.merge_cells("B1:V1")
    ws["A2"] = "Наименование"
    ws["B2"] = "Файл"
    for r in range(reports):
        row = 5 + r
        ws.cell(row=row, column=1, value="Община %d" % r)
        cell = ws.cell(row=row, column=2, value="Област %d/Община %d.xls" % (r % 28, r))
        cell.hyperlink = "/data/Отчети 2015/Област %d/Община %d.xls" % (r % 28, r)
        for k, col in enumerate(columns):
            ws.cell(row=row, column=col, value=(r + 1) * 100 + c * 0.1 + k * 0.001)
    total = 5 + reports + 1
    for col in columns:
        letter = openpyxl.utils.get_column_letter(col)
        cell = ws.cell(row=total, column=col, value="=SUM(%s5:%s%d)" % (letter, letter, total - 1))
        cell.font = bold
    for row in ws.iter_rows(min_row=1, max_row=total, max_col=22):
        for cell in row:
            cell.border = grid
    for row in ws.iter_rows(min_row=4, max_row=total + 2, min_col=3, max_col=22):
        for cell in row:
            cell.number_format = fmt
built = time.time()
wb.save(out)
saved = time.time()
print("openpyxl reports %d codes %d build_ms %d save_ms %d total_ms %d" %
      (reports, codes, (built - start) * 1000, (saved - built) * 1000, (saved - start) * 1000))
