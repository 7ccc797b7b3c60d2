#!/usr/bin/env bash
# Runs a whole folder scan with its checks and a consolidation with every output on
# several threads in the ThreadSanitizer build, on eight full-size reports generated with
# openpyxl: the unit tests run the same pool on small workbooks and the driver's own tests
# skip the checks, so this is where the checks of large reports run side by side.
# The unit tests run under ThreadSanitizer too: the vfork-style start of their Python and
# LibreOffice peers by QProcess, after which ThreadSanitizer reported races on correctly
# locked data, is a plain fork in that build (tests/common/clone_as_fork.cpp).
#
#   bash tools/tsan-consolidate.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/period" "$WORK/reports"
for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed" --no-xls
done
for i in 0 1 2 3 4 5 6 7; do
  cp "$WORK/gen$((i % 2 + 1))/report.xlsx" "$WORK/reports/r$i.xlsx"
done
export TSAN_OPTIONS="suppressions=$ROOT/tools/tsan.supp halt_on_error=1 ${TSAN_OPTIONS:-}"
"$BUILD/bench/consolidate" --period "$WORK/period" --template "$WORK/gen1/report.xlsx" --reports "$WORK/reports" \
  --output "$WORK/out/consolidated.xls" --all-outputs "$WORK/out" --threads 4 | tail -n 1
