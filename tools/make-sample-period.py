#!/usr/bin/python3
"""Writes a sample report period to start from, and sample reports to consolidate.

    /usr/bin/python3 tools/make-sample-period.py OUTDIR [--reports N]

OUTDIR/sample-period.7z holds what a period folder needs: the full-size template
"Бланка.xlsx" (every sheet protected, only the input cells unlocked and empty),
TarselX.dat with the default sheet names and data blocks, the check lists (the "O K"
control cell of every sheet) and sum lists (the total rows), and tarsel.xml with one
profile that writes the filled template, the control document and the account
balances summary into the Documents folder. OUTDIR/reports/ gets N reports (default
4) from bench/make_report.py, saved by LibreOffice as .xls and .xlsx with their
results calculated; the third one does not balance.

Needs python3-openpyxl, LibreOffice (soffice) and 7z (p7zip-full).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.styles import Protection
from openpyxl.utils import get_column_letter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import libreoffice  # noqa: E402
import make_report  # noqa: E402  (the repository's report generator)

# Sheet kinds: name key, default name, range keys' stem and default block (TY, TX, BY, BX),
# check list, sum list and its cells.
KINDS = [
    ("TrialBalance", "TRIAL-BALANCE", "bsTrialBalance", (14, 15, 887, 34), "TSCheck", "TSSum",
     ["O888", "P888", "Q888", "R888", "S888", "T888", "AK888", "AL888", "AM888", "AN888", "AO888", "AP888"]),
    ("IntraBalances", "Intra-Balances-2015", "bsIntraBalances", (14, 15, 47, 19), "IBCheck", "IBSum", ["S48"]),
    ("MunicipalityBalances", "Municipal-Bal-2015", "bsMunicipalityBalances", (14, 15, 80, 19), "MBCheck", "MBSum",
     ["S81"]),
    ("Provisions", "Provisions-2015", "bsProvisions", (12, 4, 55, 11), "ProvCheck", "ProvSum", ["K56"]),
    ("RetainEarnings", "R & E data-2014", "bsRetainEarnings", (14, 15, 461, 22), "RetCheck", "RetSum",
     ["Y462", "Z462"]),
    ("BalanceLV", "BALANCE-SHEET-2015-leva", "bsBalanceLv", (13, 4, 86, 14), "BalCheck", None, []),
    ("Balance", "BALANCE-SHEET-2015", None, None, None, None, []),
    ("IncomeLV", "Income-2015-leva", None, None, "IncomeCheck", None, []),
    ("Income", "Income-2015", None, None, None, None, []),
    ("NFTB", "NF-KSF-TRIAL-BAL-2015", "bsNFTB", (14, 15, 887, 20), "NFCheck", "NFSum",
     ["O888", "P888", "Q888", "R888", "S888", "T888"]),
    ("RATB", "RA-TRIAL-BAL-2015", "bsRATB", (14, 17, 887, 20), "RACheck", "RASum", ["Q888", "R888", "S888", "T888"]),
    ("DESTB", "DES-KSF-TRIAL-BAL-2015", "bsDESTB", (14, 15, 887, 20), "DESCheck", "DESSum",
     ["O888", "P888", "Q888", "R888", "S888", "T888"]),
    ("DMPTB", "DMP-TRIAL-BAL-2015", "bsDMPTB", (14, 15, 887, 20), "DMPCheck", "DMPSum",
     ["O888", "P888", "Q888", "R888", "S888", "T888"]),
]
TEMPLATE = "Бланка.xlsx"
ACCOUNTS = "1000,1007,1014"  # the first accounts of the template, for the balances summary


def write_lines(path, lines):
    """A period text file: Windows-1251, every line ended by CR LF."""
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("cp1251") + b"\r\n")


def period_files(folder):
    sheets = [f"bs{stem}={name}" for stem, name, *_ in KINDS]
    uses = [f"use{stem}=1" for stem, *_ in KINDS] + ["CorrectNS=1"]
    ranges = []
    for _stem, _name, range_stem, block, *_ in KINDS:
        if range_stem:
            ranges += [f"{range_stem}{key}={value}" for key, value in zip(("TY", "TX", "BY", "BX"), block)]
    write_lines(os.path.join(folder, "TarselX.dat"),
                ["[Sheets]"] + sheets + uses + ["[Ranges]"] + ranges +
                ["[Info]", "tsOrgName=E2", "tsBulstat=C6", "cvNerawnenie=НЕРАВНЕНИЕ !", "cvError=ERROR !", "cvOK=O K"])
    for _stem, name, _range, _block, check, total, cells in KINDS:
        if check:
            write_lines(os.path.join(folder, check + ".dat"), [f"E5=Контрола на лист {name}"])
        if total:
            write_lines(os.path.join(folder, total + ".dat"), cells)
    write_presets(os.path.join(folder, "tarsel.xml"))


def write_presets(path):
    """tarsel.xml with the one profile, through an XML writer: the output paths' "<...>"
    placeholders are escaped in the attribute values."""
    out = "<Документи>/TarselX/<Отчет>/<Група>.xls"
    root = ET.Element("Tarsel")
    options = ET.SubElement(root, "Options")
    ET.SubElement(options, "DataReader").text = "drExcel"
    ET.SubElement(options, "Template", FileName=TEMPLATE)
    preset = ET.SubElement(ET.SubElement(root, "Presets"), "Preset", Name="Примерен")
    for element in ("OutputFile", "ControlFile", "SalFile"):
        ET.SubElement(preset, element, FileName=out)
    ET.SubElement(preset, "DataFolder", Folder="")
    for flag in ("CreateOutputFile", "CreateControlFile", "CreateSaldaFile", "CheckForProblems"):
        ET.SubElement(preset, flag).text = "1"
    ET.SubElement(preset, "Smetki").text = ACCOUNTS
    ET.indent(root, "  ")
    text = '<?xml version="1.0" encoding="Windows-1251"?>\n' + ET.tostring(root, encoding="unicode") + "\n"
    with open(path, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("cp1251"))


def ra_closing_formulas(wb):
    """The RA block the settings sum is its first four columns (bsRATBTX=17 to bsRATBBX=20,
    Q to T), while its control reads six (Q to V): the closing balances U and V are the
    template's formulas of the four, so that a filled template, whose Q to T hold sums,
    balances on its own. The reports carry the same formulas."""
    _stem, name, _range, (top, left, bottom, right), *_ = next(k for k in KINDS if k[0] == "RATB")
    ws = wb[name]
    debit, credit = get_column_letter(right + 1), get_column_letter(right + 2)
    for r in range(top, bottom + 1):
        od, oc, td, tc = (f"{get_column_letter(c)}{r}" for c in range(left, right + 1))
        balance = f"{od}-{oc}+{td}-{tc}"
        ws[f"{debit}{r}"] = f"=MAX(ROUND({balance},2),0)"
        ws[f"{credit}{r}"] = f"=MAX(ROUND(-({balance}),2),0)"
        for cell in (ws[f"{debit}{r}"], ws[f"{credit}{r}"]):
            cell.protection = Protection(locked=True)


def template(path):
    """The generator's workbook with every unlocked input cell emptied."""
    make_report.build(path, 1, "")
    wb = openpyxl.load_workbook(path)
    ra_closing_formulas(wb)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.protection is not None and cell.protection.locked is False:
                    cell.value = None
        ws["E2"] = None
    wb.save(path)


def report(path, number):
    """A report on the template; the third one has one opening debit more on its trial
    balance, the closing balances left as they were."""
    make_report.build(path, number, f"Община Примерна {number}")
    wb = openpyxl.load_workbook(path)
    ra_closing_formulas(wb)
    if number == 3:
        ws = wb["TRIAL-BALANCE"]
        ws["O14"] = (ws["O14"].value or 0) + 1000
    wb.save(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--reports", type=int, default=4)
    args = ap.parse_args()
    outdir = os.path.abspath(args.outdir)
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tarselx-sample-")
    try:
        period = os.path.join(work, "period")
        os.makedirs(period)
        template(os.path.join(period, TEMPLATE))
        period_files(period)
        archive = os.path.join(outdir, "sample-period.7z")
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run(["7z", "a", "-bd", "-y", archive, "./*"], cwd=period, check=True, stdout=subprocess.DEVNULL)

        sources = {"xls": [], "xlsx": []}
        for i in range(1, args.reports + 1):
            source = os.path.join(work, f"Отчет-{i:02d}.xlsx")
            report(source, i)
            sources["xls" if i % 2 else "xlsx"].append(source)
        reports = os.path.join(outdir, "reports")
        os.makedirs(reports, exist_ok=True)
        if sources["xls"]:
            libreoffice.convert(sources["xls"], reports, "xls:MS Excel 97", timeout=1200)
        if sources["xlsx"]:
            libreoffice.convert(sources["xlsx"], reports, "xlsx:Calc MS Excel 2007 XML", timeout=1200)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(os.path.join(outdir, "sample-period.7z"))
    print(os.path.join(outdir, "reports"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
