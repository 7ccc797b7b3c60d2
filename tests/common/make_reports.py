#!/usr/bin/python3
"""Writes report workbooks on the common template's layout with writers independent of
TarselX: openpyxl (.xlsx), xlwt (.xls) and LibreOffice (.xls converted from .xlsx,
with formulas calculated by LibreOffice).

Usage: make_reports.py OUTPUT_DIR DESCRIPTION.json

The description is a list of reports:
  {"file": "sub/a.xlsx",              path under OUTPUT_DIR
   "writer": "openpyxl" | "xlwt" | "soffice" | "soffice-resave" | "raw",
   "org": "Община Пример",            organisation name in E2 of TRIAL-BALANCE
   "omit": ["Provisions-2015"],       sheets left out
   "rename": {"TRIAL-BALANCE": "trial-balance"},
   "cells": [["TRIAL-BALANCE", "C10", value], ...],
   "bytes": "text"}                   content of a "raw" file (not a workbook)
A value is a number, a text, null (cell left empty), {"error": "#DIV/0!"} or
{"formula": "1/0"} (soffice: LibreOffice stores the calculated result; openpyxl: none is
stored, or "cached": the value stored as its result, right or stale). "soffice-resave"
is a soffice report opened and saved again by LibreOffice, which then stores 0 as the
result of every formula that gives a text. An openpyxl
workbook asks to be calculated on opening (fullCalcOnLoad) unless "calcOnLoad": false.
"""

import json
import os
import shutil
import sys
import tempfile

import libreoffice

SHEETS = [
    "TRIAL-BALANCE", "Intra-Balances-2015", "Municipal-Bal-2015", "Provisions-2015",
    "R & E data-2014", "BALANCE-SHEET-2015-leva", "BALANCE-SHEET-2015", "Income-2015-leva",
    "Income-2015", "NF-KSF-TRIAL-BAL-2015", "RA-TRIAL-BAL-2015", "DES-KSF-TRIAL-BAL-2015",
    "DMP-TRIAL-BAL-2015",
]
FUND_SHEETS = SHEETS[9:]
# Where each fund sheet's six value columns begin (the period's default left columns):
# the RA sheet's block starts two columns further right than the others.
FUND_FIRST_COLUMN = {"RA-TRIAL-BAL-2015": 17}
# Opening debit, opening credit, turnover debit, turnover credit, closing debit, closing credit.
BALANCED_ROWS = [
    ("1011", "Сметка 1011", [100, 0, 50, 30, 120, 0]),
    ("2011", "Сметка 2011", [0, 200.5, 10, 0, 0, 190.5]),
    ("6010", "Сметка 6010", [0, 0, 12.3456, 2.3456, 10, 0]),
]
TB_BLOCKS = [15, 22, 29, 37]


def col_index(letters):
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch.upper()) - 64)
    return n


def split_a1(a1):
    letters = "".join(ch for ch in a1 if ch.isalpha())
    digits = "".join(ch for ch in a1 if ch.isdigit())
    return int(digits), col_index(letters)


def base_cells(report):
    """{sheet: {(row, col): value}} of a clean, accepted report (1-based)."""
    cells = {name: {} for name in SHEETS}
    tb = cells["TRIAL-BALANCE"]
    tb[(2, 5)] = report.get("org", "Община Пример")
    for name in SHEETS:
        cells[name][(10, 3)] = "O K"
        cells[name][(10, 4)] = "O K"
    for i, (code, title, values) in enumerate(BALANCED_ROWS):
        row = 14 + i
        tb[(row, 1)] = code
        tb[(row, 2)] = title
        for first in TB_BLOCKS:
            for k, v in enumerate(values):
                tb[(row, first + k)] = v
        for name in FUND_SHEETS:
            cells[name][(row, 1)] = code
            cells[name][(row, 2)] = title
            for k, v in enumerate(values):
                cells[name][(row, FUND_FIRST_COLUMN.get(name, 15) + k)] = v
    for sheet, a1, value in report.get("cells", []):
        row, col = split_a1(a1)
        cells.setdefault(sheet, {})[(row, col)] = value
    for name in report.get("omit", []):
        cells.pop(name, None)
    renamed = {}
    for name, content in cells.items():
        renamed[report.get("rename", {}).get(name, name)] = content
    return renamed


def store_cached_results(path, cached):
    """Writes each formula's stored result ({(sheet index, A1): value}) where openpyxl
    leaves an empty <v/>."""
    import re
    import zipfile
    with zipfile.ZipFile(path) as z:
        parts = [(info, z.read(info.filename)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in parts:
            m = re.fullmatch(r"xl/worksheets/sheet(\d+)\.xml", info.filename)
            if m:
                text = data.decode("utf-8")
                for (sheet, a1), value in cached.items():
                    if sheet + 1 != int(m.group(1)):
                        continue
                    kind = ' t="str"' if isinstance(value, str) else ""
                    shown = value if isinstance(value, str) else repr(value)
                    text = re.sub(r'<c r="%s"([^>]*)><f>(.*?)</f><v\s*/?>(</v>)?' % a1,
                                  lambda g: '<c r="%s"%s%s><f>%s</f><v>%s</v>' % (a1, g.group(1), kind, g.group(2), shown),
                                  text)
                data = text.encode("utf-8")
            z.writestr(info, data)


def write_openpyxl(path, cells, calc_on_load=True):
    import openpyxl
    from openpyxl.utils import get_column_letter
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    wb.calculation.fullCalcOnLoad = calc_on_load
    cached = {}
    for index, (name, content) in enumerate(cells.items()):
        ws = wb.create_sheet(name)
        for (row, col), value in content.items():
            if value is None:
                continue
            cell = ws.cell(row=row, column=col)
            if isinstance(value, dict) and "error" in value:
                cell.value = value["error"]
                cell.data_type = "e"
            elif isinstance(value, dict) and "formula" in value:
                cell.value = "=" + value["formula"]
                if "cached" in value:
                    cached[(index, get_column_letter(col) + str(row))] = value["cached"]
            else:
                cell.value = value
                if isinstance(value, str):  # a text, even one that begins with "="
                    cell.data_type = "s"
    wb.save(path)
    if cached:
        store_cached_results(path, cached)


def write_xlwt(path, cells):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    for name, content in cells.items():
        ws = wb.add_sheet(name)
        for (row, col), value in content.items():
            if value is None:
                continue
            if isinstance(value, dict) and "error" in value:
                ws.row(row - 1).set_cell_error(col - 1, value["error"])
            elif isinstance(value, dict):
                raise ValueError("xlwt reports hold no formulas here")
            else:
                ws.write(row - 1, col - 1, value)
    wb.save(path)


def convert_with_soffice(jobs):
    """jobs: [(xlsx source, final .xls path)]; one LibreOffice start for all."""
    if not jobs:
        return
    outdir = tempfile.mkdtemp(prefix="tarselx-soffice-out-")
    try:
        produced = libreoffice.convert([src for src, _ in jobs], outdir, "xls:MS Excel 97", timeout=300)
        for made, (_, dest) in zip(produced, jobs):
            shutil.move(made, dest)
    finally:
        shutil.rmtree(outdir, ignore_errors=True)


def main():
    out_dir, description = sys.argv[1], sys.argv[2]
    with open(description, encoding="utf-8") as f:
        reports = json.load(f)
    staging = tempfile.mkdtemp(prefix="tarselx-staging-")
    jobs = []
    resaves = []
    try:
        for n, report in enumerate(reports):
            path = os.path.join(out_dir, report["file"])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            writer = report.get("writer", "openpyxl")
            if writer == "raw":
                with open(path, "wb") as f:
                    f.write(report.get("bytes", "").encode("utf-8"))
                continue
            cells = base_cells(report)
            if writer == "openpyxl":
                write_openpyxl(path, cells, report.get("calcOnLoad", True))
            elif writer == "xlwt":
                write_xlwt(path, cells)
            elif writer in ("soffice", "soffice-resave"):
                src = os.path.join(staging, "r%d.xlsx" % n)
                write_openpyxl(src, cells)
                jobs.append((src, path))
                if writer == "soffice-resave":
                    resaves.append((path, path))
            else:
                raise ValueError("unknown writer " + writer)
        convert_with_soffice(jobs)
        convert_with_soffice(resaves)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


if __name__ == "__main__":
    main()
