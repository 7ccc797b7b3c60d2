#!/usr/bin/env bash
# Checks that two builds write every output byte for byte alike on the same N full-size
# reports (bench/make_report.py: .xls, and .xlsx as LibreOffice and openpyxl save them):
# every output of the three consolidation engines, the main engine's one-file-per-code
# and .xlsx modes, and the comparison's result workbooks of types 1 to 6 on both back-ends.
#
#   bash bench/outputs_versus.sh OLD_BUILD NEW_BUILD [N]   (default N: 60)
set -euo pipefail
OLD=$(cd "$1" && pwd)
NEW=$(cd "$2" && pwd)
N=${3:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed" \
    --reconciled >/dev/null
done
cp "$WORK/gen1/report.xlsx" "$WORK/template.xlsx"
for side in 1 2; do
  for ((i = 0; i < N; i++)); do
    sub="$WORK/side$side/group$((i % 3)).xls" # the search enters only sub-folders matching "*.xls*"
    mkdir -p "$sub"
    case $((i % 3)) in
      0) cp "$WORK/gen$side/report.xls" "$sub/r$(printf %04d "$i").xls" ;;
      1) cp "$WORK/gen$side/report-lo.xlsx" "$sub/r$(printf %04d "$i").xlsx" ;;
      2) cp "$WORK/gen$side/report.xlsx" "$sub/r$(printf %04d "$i").xlsx" ;;
    esac
  done
done

# outputs BUILD: every output of BUILD into $WORK/out (the same path for both builds, as
# the outputs name each other's paths)
outputs() {
  local build=$1 out="$WORK/out"
  rm -rf "$out" && mkdir -p "$out"
  consolidate() { # NAME OPTIONS...
    mkdir -p "$out/$1" "$WORK/period-$1-$(basename "$build")"
    "$build/bench/consolidate" --period "$WORK/period-$1-$(basename "$build")" --template "$WORK/template.xlsx" \
      --reports "$WORK/side1" --output "$out/$1/filled.xls" --all-outputs "$out/$1/all" "${@:2}" >/dev/null
  }
  for engine in main native combined; do
    consolidate "$engine" --engine "$engine" $([ "$engine" = main ] || echo --idranf "$out/$engine/idranf.xls")
  done
  consolidate separate --separate
  consolidate xlsx --ext xlsx
  for backend in excel native; do
    for type in 1 2 3 4 5 6; do
      "$build/bench/compare" --period "$WORK/period-compare" --this "$WORK/side1" --other "$WORK/side2" \
        --type "$type" --backend "$backend" --out "$out/compare-$backend-$type" >/dev/null
    done
  done
}

mkdir -p "$WORK/period-compare"
cat >"$WORK/period-compare/retcheck.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<retcheck>
  <ret shif="1011"><bd><dt>'TRIAL-BALANCE'!S14|'TRIAL-BALANCE'!T14</dt><kt>'TRIAL-BALANCE'!T14</kt></bd></ret>
  <ret shif="6010"><bd><dt>'TRIAL-BALANCE'!S16</dt></bd></ret>
</retcheck>
XML
outputs "$OLD" && mv "$WORK/out" "$WORK/out-old"
outputs "$NEW" && mv "$WORK/out" "$WORK/out-new"
if diff -r "$WORK/out-old" "$WORK/out-new" >/dev/null; then
  echo "every output byte for byte alike: $(find "$WORK/out-new" -type f | wc -l) files"
else
  diff -rq "$WORK/out-old" "$WORK/out-new"
  exit 1
fi
