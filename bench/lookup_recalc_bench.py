#!/usr/bin/python3
"""Recalculation of a lookup-heavy workbook by xldump against LibreOffice, side by side.

The workbook, written here with openpyxl (formulas without stored results): a sheet "Data"
of ROWS rows (a code, a group of 50, an amount, a month) and a sheet "Calc" of ROWS rows,
each a code to look up and ten formulas over the data: four exact VLOOKUPs, three SUMIFS
(one criterion, two, an operator and a cell), a COUNTIFS, an INDEX/MATCH and arithmetic.

Each round runs both in turns (LibreOffice first in odd rounds): LibreOffice headless loads
the file, recalculates it and saves it as .xlsx (tests/common/libreoffice.py), and
`xldump --recalc --save OUT FILE` loads, recalculates, saves and prints every cell. Prints
the wall time of every run, the medians and LibreOffice's median over ours, then checks that
every formula cell of LibreOffice's saved file holds the value we computed.

    /usr/bin/python3 bench/lookup_recalc_bench.py [BUILD_DIR] [--rows N] [--rounds N]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import libreoffice  # noqa: E402


def write_workbook(path, rows):
    rng = random.Random(45)
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data.append(["Код", "Група", "Сума", "Месец"])
    codes = ["K%05d" % (i + 1) for i in range(rows)]
    for code in codes:
        data.append([code, "Група %02d" % rng.randint(1, 50), round(rng.uniform(-500, 5000), 2), rng.randint(1, 12)])
    calc = wb.create_sheet("Calc")
    calc.append(["Код", "Група", "Сума", "Месец", "Сума2", "По група", "По група и месец",
                 "От месеца нататък", "Брой", "INDEX/MATCH", "Сметка"])
    last = rows + 1
    table = "Data!$A$2:$D$%d" % last
    col = lambda c: "Data!$%s$2:$%s$%d" % (c, c, last)  # noqa: E731
    wanted = codes[:]
    rng.shuffle(wanted)
    for i, code in enumerate(wanted):
        r = i + 2
        calc.append([
            code,
            "=VLOOKUP($A%d,%s,2,FALSE)" % (r, table),
            "=VLOOKUP($A%d,%s,3,FALSE)" % (r, table),
            "=VLOOKUP($A%d,%s,4,FALSE)" % (r, table),
            "=VLOOKUP($A%d,Data!$A:$C,3,0)" % r,
            "=SUMIFS(%s,%s,B%d)" % (col("C"), col("B"), r),
            "=SUMIFS(%s,%s,B%d,%s,D%d)" % (col("C"), col("B"), r, col("D"), r),
            "=SUMIFS(%s,%s,\">=\"&D%d,%s,B%d)" % (col("C"), col("D"), r, col("B"), r),
            "=COUNTIFS(%s,B%d,%s,D%d)" % (col("B"), r, col("D"), r),
            "=INDEX(%s,MATCH($A%d,%s,0))" % (col("C"), r, col("A")),
            "=C%d*2+F%d/100-G%d" % (r, r, r),
        ])
    wb.save(path)


def cells(xldump, path, extra=()):
    """The cells xldump prints for `path`: {(sheet, address): (kind, value)}, and the seconds
    the run took."""
    began = time.monotonic()
    proc = subprocess.run([xldump, *extra, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.monotonic() - began
    if proc.returncode != 0:
        sys.exit("xldump %s failed (%d): %s" % (" ".join(extra), proc.returncode, proc.stderr.decode(errors="replace")))
    out = {}
    for line in proc.stdout.decode().splitlines():
        parts = line.split("\t")
        out[(parts[0], parts[1])] = (parts[2], parts[3], parts[4])
    return out, elapsed


def same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "n":
        x, y = float(a[1]), float(b[1])
        return abs(x - y) <= 1e-9 * max(1.0, abs(x), abs(y))
    return a[1] == b[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--rows", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    xldump = os.path.join(a.build, "tools", "xldump")
    work = tempfile.mkdtemp(prefix="lookup-bench-")
    try:
        source = os.path.join(work, "lookups.xlsx")
        write_workbook(source, a.rows)
        print("workbook: %d data rows, %d formulas" % (a.rows, a.rows * 10))
        times = {"LibreOffice": [], "xldump": []}
        ours = None
        office_out = None
        for round_ in range(1, a.rounds + 1):
            order = ["LibreOffice", "xldump"] if round_ % 2 else ["xldump", "LibreOffice"]
            for who in order:
                if who == "LibreOffice":
                    outdir = os.path.join(work, "office")
                    shutil.rmtree(outdir, ignore_errors=True)
                    began = time.monotonic()
                    office_out = libreoffice.convert([source], outdir, "xlsx")[0]
                    elapsed = time.monotonic() - began
                else:
                    ours, elapsed = cells(xldump, source, ["--recalc", "--save", os.path.join(work, "ours.xlsx")])
                times[who].append(elapsed)
                print("round %d %-11s %6.2f s" % (round_, who, elapsed), flush=True)
        office_median = statistics.median(times["LibreOffice"])
        our_median = statistics.median(times["xldump"])
        print("median LibreOffice %.2f s, xldump %.2f s, LibreOffice / xldump %.1f" %
              (office_median, our_median, office_median / our_median))
        stored, _ = cells(xldump, office_out)
        formulas = [k for k, v in ours.items() if v[2]]
        differ = [k for k in formulas if k not in stored or not same(ours[k], stored[k])]
        for k in differ[:10]:
            print("differs: %s!%s ours %s LibreOffice %s" % (k[0], k[1], ours[k][:2], stored.get(k, ("-", "-"))[:2]))
        print("values: %d formula cells, %d differ" % (len(formulas), len(differ)))
        return 1 if differ else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
