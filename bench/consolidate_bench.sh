#!/usr/bin/env bash
# Consolidates N full-size report workbooks (bench/make_report.py, .xls and .xlsx as
# LibreOffice saves them) into the filled template with bench/consolidate, then sums the
# same input cells with /usr/bin/python3 (openpyxl read-only for .xlsx, xlrd for .xls) on
# the first REF_N of the same files, and prints files per second and peak memory of both.
#
#   bash bench/consolidate_bench.sh [N] [BUILD_DIR] [THREADS]   (defaults: 500, build, 0 = every core)
#   REF_N=50 sets how many files the reference reads; the consolidation of those same
#   files (without netting) is compared with the reference sums cell by cell.
set -euo pipefail
N=${1:-500}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${2:-$ROOT/build}" && pwd)
THREADS=${3:-0}
REF_N=${REF_N:-50}
cmake --build "$BUILD" --target consolidate >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed"
done
mkdir -p "$WORK/period" "$WORK/reports" "$WORK/small"
cp "$WORK/gen1/report.xlsx" "$WORK/template.xlsx"
i=0
while [ "$i" -lt "$N" ]; do
  seed=$((i % 2 + 1))
  if [ $((i / 2 % 2)) -eq 0 ]; then
    cp "$WORK/gen$seed/report.xls" "$WORK/reports/r$(printf %04d "$i").xls"
  else
    cp "$WORK/gen$seed/report-lo.xlsx" "$WORK/reports/r$(printf %04d "$i").xlsx"
  fi
  i=$((i + 1))
done
SMALL=$(( REF_N < N ? REF_N : N ))
for f in $(ls "$WORK/reports" | head -n "$SMALL"); do cp "$WORK/reports/$f" "$WORK/small/"; done

run() { # reports-dir output [options]
  "$BUILD/bench/consolidate" --period "$WORK/period" --template "$WORK/template.xlsx" --reports "$1" \
    --output "$2" --no-check --threads "$THREADS" "${@:3}" | tail -n 1
}
echo "N=$SMALL, template indexed:     $(run "$WORK/small" "$WORK/out-small.xls" --no-netting)"
echo "N=$SMALL, index cache reused:   $(run "$WORK/small" "$WORK/out-small.xls" --no-netting)"
echo "N=$N, index cache reused:      $(run "$WORK/reports" "$WORK/out.xls")"
echo "N=$N, settlement summaries on: $(run "$WORK/reports" "$WORK/out-settle.xls" --intra "$WORK/intra.xls" \
  --municipal "$WORK/municipal.xls")"

/usr/bin/python3 - "$WORK" "$REF_N" <<'PY'
import glob, os, resource, sys, time
from decimal import Decimal
import openpyxl, xlrd
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string

work, limit = sys.argv[1], int(sys.argv[2])
sheets = {"bal.idx": "TRIAL-BALANCE", "ib.idx": "Intra-Balances-2015", "mb.idx": "Municipal-Bal-2015",
          "prov.idx": "Provisions-2015", "retear.idx": "R & E data-2014", "nf.idx": "NF-KSF-TRIAL-BAL-2015",
          "ra.idx": "RA-TRIAL-BAL-2015", "des.idx": "DES-KSF-TRIAL-BAL-2015", "dmp.idx": "DMP-TRIAL-BAL-2015"}
cells = {}
for idx, sheet in sheets.items():
    path = os.path.join(work, "period", idx)
    if os.path.exists(path):
        out = []
        for line in open(path, encoding="cp1251").read().split():
            col, row = coordinate_from_string(line.replace("$", ""))
            out.append((row, column_index_from_string(col)))
        cells[sheet] = out
files = sorted(glob.glob(os.path.join(work, "small", "*")))
sums = {}
start = time.perf_counter()
for f in files:
    if f.endswith(".xls"):
        wb = xlrd.open_workbook(f)
        for sheet, addrs in cells.items():
            s = wb.sheet_by_name(sheet)
            for r, c in addrs:
                if r - 1 < s.nrows and c - 1 < s.ncols:
                    v = s.cell_value(r - 1, c - 1)
                    if isinstance(v, float) and abs(v) > 0.005:
                        sums[(sheet, r, c)] = sums.get((sheet, r, c), Decimal(0)) + Decimal(repr(v))
    else:
        wb = openpyxl.load_workbook(f, read_only=True, data_only=True)
        for sheet, addrs in cells.items():
            grid = {}
            for row in wb[sheet].iter_rows():
                for cell in row:
                    if getattr(cell, "value", None) is not None:
                        grid[(cell.row, cell.column)] = cell.value
            for r, c in addrs:
                v = grid.get((r, c))
                if isinstance(v, (int, float)) and abs(v) > 0.005:
                    sums[(sheet, r, c)] = sums.get((sheet, r, c), Decimal(0)) + Decimal(repr(v))
        wb.close()
elapsed = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
print(f"reference (python3 openpyxl/xlrd), N={len(files)}: {elapsed:.2f} s "
      f"({len(files) / elapsed:.1f} files/s); peak memory {peak} MiB; {len(sums)} cells summed")
# the consolidated workbook of the same files must hold the same sums, to the cent
out = xlrd.open_workbook(os.path.join(work, "out-small.xls"))
wrong = 0
for sheet, addrs in cells.items():
    s = out.sheet_by_name(sheet)
    for r, c in addrs:
        want = sums.get((sheet, r, c), Decimal(0))
        got = s.cell_value(r - 1, c - 1) if r - 1 < s.nrows and c - 1 < s.ncols else ""
        if want != 0 and (not isinstance(got, float) or abs(Decimal(repr(got)) - want) > Decimal("0.00005")):
            wrong += 1
print(f"consolidated N={len(files)} against the reference: {wrong} cells differ")
PY
