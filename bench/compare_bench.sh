#!/usr/bin/env bash
# Compares two sets of N full-size report workbooks (bench/make_report.py, .xls and .xlsx
# as LibreOffice saves them, spread over sub-folders) with bench/compare, on both
# back-ends, for the opening balances, the closing against the opening balances and the
# previous-year closing-balance rows. Side 1 holds copies of the report of seed 1, side 2
# those of seed 2, so every pair is unbalanced on hundreds of accounts and the result
# workbook gets one full sheet per pair: the slowest case of the writing.
#
#   bash bench/compare_bench.sh [N] [BUILD_DIR]   (defaults: 250, build)
# Prints, per run, the seconds and the peak memory of the whole process.
set -euo pipefail
N=${1:-250}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${2:-$ROOT/build}" && pwd)
cmake --build "$BUILD" --target compare >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed"
done
mkdir -p "$WORK/period"
for side in 1 2; do
  i=0
  while [ "$i" -lt "$N" ]; do
    # the search enters only sub-folders whose names match the mask "*.xls*"
    sub="$WORK/side$side/group$((i % 5)).xls"
    mkdir -p "$sub"
    if [ $((i % 2)) -eq 0 ]; then
      cp "$WORK/gen$side/report.xls" "$sub/obshtina $(printf %04d "$i").xls"
    else
      cp "$WORK/gen$side/report-lo.xlsx" "$sub/obshtina $(printf %04d "$i").xlsx"
    fi
    i=$((i + 1))
  done
done

# "same": side 1 against itself, every pair balanced: scanning and reading alone.
for backend in excel native; do
  for type in same 5 1 4; do
    other="$WORK/side2"
    if [ "$type" = same ]; then other="$WORK/side1"; fi
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$WORK/mem" "$BUILD/bench/compare" --period "$WORK/period" --this "$WORK/side1" \
      --other "$other" --type "${type/same/5}" --backend "$backend" --out "$WORK/out-$backend-$type" >"$WORK/log"
    end=$(date +%s.%N)
    pairs=$(grep -c '^pair' "$WORK/log")
    unbalanced=$(grep '^pair' "$WORK/log" | grep -c 'НЕРАВНЕН' || true)
    printf '%-6s type %s: %d pairs (%d unbalanced) in %.2f s (run %s s), peak %d MiB\n' "$backend" "$type" "$pairs" \
      "$unbalanced" "$(echo "$end - $start" | bc)" "$(grep '^time' "$WORK/log" | cut -f2)" $(( $(cat "$WORK/mem") / 1024 ))
  done
done
