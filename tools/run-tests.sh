#!/usr/bin/env bash
# Installs the dependencies, builds TarselX and runs the whole test suite through CTest:
# first the normal build, then the tests of the workbook engine, the model, the comparison,
# the alternative engines and the windows again under AddressSanitizer and UBSan, with a
# longer run of the engine's fuzz loops, then the tests of the model, the consolidation, the comparison and the
# alternative engines under ThreadSanitizer (the folder scan and every consolidation read
# the reports on several threads there) and a whole scan and consolidation of full-size
# reports by bench/consolidate. Any race report fails the run; tools/tsan.supp holds the
# known false positives of system libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARSELX_SANITIZE=ON
cmake --build build-asan -j"$JOBS" --target test_xl xldump test_model test_compare test_engine_alt test_app
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 600 \
  -L 'test_xl|test_model|test_compare|test_engine_alt|test_app'
# The fuzz loops of the .xls, .xlsx and formula readers once more, on many more inputs
# (a fixed count, the same inputs on every run): a couple of minutes under the sanitizers.
TARSELX_FUZZ_SCALE=6 ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j"$JOBS" \
  --timeout 600 -L test_xl -R 'Fuzz|RandomText'
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSELX_TSAN=ON
cmake --build build-tsan -j"$JOBS" --target test_model test_engine test_compare test_engine_alt consolidate
TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=1" ctest --test-dir build-tsan --output-on-failure \
  -j"$JOBS" --timeout 600 -L 'test_model|test_engine|test_compare|test_engine_alt'
bash tools/tsan-consolidate.sh build-tsan
