#!/usr/bin/env bash
# Reads N full-size report workbooks (.xlsx and .xls) with the workbook engine and, in
# the same run, with openpyxl (read-only mode) and xlrd, and prints the ratios.
#
#   bash bench/run_read_bench.sh [N] [BUILD_DIR]      (defaults: 20, build)
set -euo pipefail
N=${1:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${2:-$ROOT/build}" && pwd)
cmake --build "$BUILD" --target read_bench >/dev/null 2>&1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen"
for i in $(seq 1 "$N"); do
  cp "$WORK/gen/report-lo.xlsx" "$WORK/r$i.xlsx"   # as LibreOffice saves it, with cached results
  cp "$WORK/gen/report.xls" "$WORK/r$i.xls"
done

ours() { "$BUILD/bench/read_bench" "$@" | awk '{print $6}'; }
ours_xlsx=$(ours "$WORK"/r*.xlsx)
ours_xls=$(ours "$WORK"/r*.xls)

read -r py_xlsx py_xls < <(/usr/bin/python3 - "$WORK" "$N" <<'PY'
import glob, sys, time
import openpyxl, xlrd
work, n = sys.argv[1], int(sys.argv[2])
def per_file(files, read):
    read(files[0])  # warm-up: first-use costs are not reading
    t = time.perf_counter()
    for f in files:
        read(f)
    return (time.perf_counter() - t) * 1000 / len(files)
def with_openpyxl(f):
    wb = openpyxl.load_workbook(f, read_only=True)
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            pass
    wb.close()
def with_xlrd(f):
    wb = xlrd.open_workbook(f)
    for s in wb.sheets():
        for r in range(s.nrows):
            s.row_values(r)
print(per_file(sorted(glob.glob(work + "/r*.xlsx")), with_openpyxl),
      per_file(sorted(glob.glob(work + "/r*.xls")), with_xlrd))
PY
)

awk -v n="$N" -v ox="$ours_xlsx" -v px="$py_xlsx" -v ob="$ours_xls" -v pb="$py_xls" 'BEGIN {
  printf "%-26s %10s %10s %8s\n", "N=" n " files, ms per file", "ours", "peer", "ratio"
  printf "%-26s %10.2f %10.2f %7.1fx\n", ".xlsx vs openpyxl (ro)", ox, px, px / ox
  printf "%-26s %10.2f %10.2f %7.1fx\n", ".xls vs xlrd", ob, pb, pb / ob
}'
