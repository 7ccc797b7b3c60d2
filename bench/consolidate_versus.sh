#!/usr/bin/env bash
# Two builds of bench/consolidate on the same N full-size reports (bench/make_report.py,
# .xls and .xlsx as LibreOffice saves them), taken in turns: in odd rounds the first
# build runs first, in even rounds the second. Prints the medians of wall time, CPU time
# (user + system) and peak memory per build and mode, and the first build's time over
# the second's:
#
#   all       every output of the main engine (--all-outputs) and the filled template
#   filled    the filled template only
#   scan      the folder scan alone on every core (bench/scan_bench's "scan, all cores"; its
#             wall time only, as the process also runs the scan on one thread)
#
# Then checks that the two builds wrote every output byte for byte alike.
#
#   bash bench/consolidate_versus.sh OLD_BUILD NEW_BUILD [N] [ROUNDS]   (defaults: 1000, 3)
#   MODES="all filled" leaves out the scan, whose process also scans on one thread.
set -euo pipefail
OLD=$(cd "$1" && pwd)
NEW=$(cd "$2" && pwd)
N=${3:-1000}
ROUNDS=${4:-3}
MODES=${MODES:-all filled scan}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for seed in 1 2; do
  /usr/bin/python3 "$ROOT/bench/make_report.py" "$WORK/gen$seed" --seed "$seed" --org "Организация $seed" >/dev/null
done
mkdir -p "$WORK/reports"
cp "$WORK/gen1/report.xlsx" "$WORK/template.xlsx"
for ((i = 0; i < N; i++)); do
  seed=$((i % 2 + 1))
  if [ $((i / 2 % 2)) -eq 0 ]; then
    cp "$WORK/gen$seed/report.xls" "$WORK/reports/r$(printf %05d "$i").xls"
  else
    cp "$WORK/gen$seed/report-lo.xlsx" "$WORK/reports/r$(printf %05d "$i").xlsx"
  fi
done

# run BUILD_NAME MODE: one timed run; appends "wall cpu peak_KiB" to $WORK/times-NAME-MODE
run() {
  local name=$1 mode=$2 build out
  build=$([ "$name" = old ] && echo "$OLD" || echo "$NEW")
  out="$WORK/out" # one path for both, as the control document names the filled template's
  rm -rf "$out" "$WORK/out-$name" && mkdir -p "$out" "$WORK/period-$name"
  local cmd=("$build/bench/consolidate" --period "$WORK/period-$name" --template "$WORK/template.xlsx"
    --reports "$WORK/reports" --output "$out/filled.xls")
  case $mode in
    all) cmd+=(--all-outputs "$out/all") ;;
    scan) cmd=("$build/bench/scan_bench" "$WORK/reports" "$N") ;;
  esac
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "${cmd[@]}" >"$WORK/log-$name" 2>&1 ||
    { cat "$WORK/log-$name"; exit 1; }
  if [ "$mode" = scan ]; then
    awk '/^scan, all cores/ { printf "%s 0 0\n", $4 }' "$WORK/log-$name" >>"$WORK/times-$name-$mode"
  else
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/time" >>"$WORK/times-$name-$mode"
  fi
  mv "$out" "$WORK/out-$name"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for name in old new; do run "$name" filled; done # the template's index cache, built once per build
rm -f "$WORK"/times-*
for mode in $MODES; do
  for ((r = 1; r <= ROUNDS; r++)); do
    if [ $((r % 2)) -eq 1 ]; then run old "$mode"; run new "$mode"; else run new "$mode"; run old "$mode"; fi
  done
done

printf 'N=%d reports, %d rounds, medians\n' "$N" "$ROUNDS"
printf '%-7s %-4s %9s %9s %10s\n' mode build wall_s cpu_s peak_MiB
for mode in $MODES; do
  for name in old new; do
    f="$WORK/times-$name-$mode"
    printf '%-7s %-4s %9.2f %9.2f %10.0f\n' "$mode" "$name" "$(cut -d' ' -f1 "$f" | median)" \
      "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median | awk '{ print $1 / 1024 }')"
  done
  printf '%-7s old/new wall %.2fx\n' "$mode" "$(awk -v o="$(cut -d' ' -f1 "$WORK/times-old-$mode" | median)" \
    -v n="$(cut -d' ' -f1 "$WORK/times-new-$mode" | median)" 'BEGIN { print o / n }')"
done

run old all && run new all
if diff -r "$WORK/out-old" "$WORK/out-new" >/dev/null; then
  echo "outputs: every file byte for byte alike ($(find "$WORK/out-new" -type f | wc -l) files)"
else
  diff -rq "$WORK/out-old" "$WORK/out-new"
  exit 1
fi
