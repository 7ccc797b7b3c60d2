#!/usr/bin/env bash
# The three consolidation engines on one folder of N full-size reports
# (bench/make_report.py --reconciled: openpyxl .xlsx, and .xls and .xlsx as LibreOffice
# saves them, spread over sub-folders, with a corrupt and a missing-sheet report the scan
# leaves out, an unbalanced one and one whose extra-budgetary activity does not reconcile). Each engine consolidates twice, first building its template index
# cache and then reusing it, with the control document and the extra-budgetary
# reconciliation; then the filled templates are compared cell by cell to the cent
# (xlrd), apart from the intra-system and municipal sheets, which only the main engine sums.
#
#   bash bench/consolidate_engines_bench.sh [N] [BUILD_DIR] [THREADS]   (defaults: 500, build, 0 = every core)
set -euo pipefail
N=${1:-500}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${2:-$ROOT/build}" && pwd)
THREADS=${3:-0}
cmake --build "$BUILD" --target consolidate >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed" --reconciled
done
mkdir -p "$WORK/reports"
cp "$WORK/gen1/report.xlsx" "$WORK/template.xlsx"
i=0
while [ "$i" -lt "$N" ]; do
  seed=$((i % 2 + 1))
  # the search enters only sub-folders whose names match the mask "*.xls*"
  folder="$WORK/reports/obl$((i % 5)).xls"
  mkdir -p "$folder"
  case $((i % 3)) in
    0) cp "$WORK/gen$seed/report.xls" "$folder/r$(printf %04d "$i").xls" ;;
    1) cp "$WORK/gen$seed/report-lo.xlsx" "$folder/r$(printf %04d "$i").xlsx" ;;
    2) cp "$WORK/gen$seed/report.xlsx" "$folder/r$(printf %04d "$i").xlsx" ;;
  esac
  i=$((i + 1))
done
head -c 5000 /dev/urandom > "$WORK/reports/corrupt.xls"
/usr/bin/python3 - "$WORK" <<'PY'
import sys, openpyxl
work = sys.argv[1]
wb = openpyxl.load_workbook(f"{work}/gen1/report.xlsx")
del wb["DMP-TRIAL-BAL-2015"]
wb.save(f"{work}/reports/missing-sheet.xlsx")
wb = openpyxl.load_workbook(f"{work}/gen2/report.xlsx")
wb["TRIAL-BALANCE"]["O14"] = (wb["TRIAL-BALANCE"]["O14"].value or 0) + 1000  # opening balances no longer close
wb.save(f"{work}/reports/unbalanced.xlsx")
wb = openpyxl.load_workbook(f"{work}/gen1/report.xlsx")
wb["NF-KSF-TRIAL-BAL-2015"]["P20"] = (wb["NF-KSF-TRIAL-BAL-2015"]["P20"].value or 0) + 0.01
wb.save(f"{work}/reports/not-reconciled.xlsx")
PY

for engine in main native combined; do
  mkdir -p "$WORK/period-$engine"
  for pass in "index built" "index reused"; do
    printf '%-9s %-13s ' "$engine" "$pass:"
    "$BUILD/bench/consolidate" --engine "$engine" --period "$WORK/period-$engine" --template "$WORK/template.xlsx" \
      --reports "$WORK/reports" --output "$WORK/out-$engine.xls" --control "$WORK/control-$engine.xls" \
      --idranf "$WORK/idranf-$engine.xls" --threads "$THREADS" | tail -n 1
  done
done

/usr/bin/python3 - "$WORK" <<'PY'
import sys, xlrd
work = sys.argv[1]
skip = {"Intra-Balances-2015", "Municipal-Bal-2015"}
def cells(path):
    wb = xlrd.open_workbook(path)
    out = {}
    for s in wb.sheets():
        if s.name in skip:
            continue
        for r in range(s.nrows):
            for c in range(s.ncols):
                v = s.cell(r, c)
                if v.ctype == xlrd.XL_CELL_NUMBER:
                    out[(s.name, r, c)] = round(v.value * 100)
    return out
main = cells(f"{work}/out-main.xls")
for engine in ("native", "combined"):
    other = cells(f"{work}/out-{engine}.xls")
    differ = sum(1 for k in set(main) | set(other) if main.get(k, 0) != other.get(k, 0))
    print(f"{engine}: {len(other)} amounts of the filled template, {differ} differ from the main engine's")
    sheets = xlrd.open_workbook(f"{work}/idranf-{engine}.xls").sheet_names()
    print(f"{engine}: extra-budgetary reconciliation with {len(sheets) - 1} unbalanced report(s): {sheets[1:]}")
PY
