#!/usr/bin/env bash
# Installs the dependencies, builds TarselX and runs the whole test suite through CTest:
# first the normal build, then the workbook engine's tests again under AddressSanitizer
# and UBSan, then the worker pool, a parallel folder scan and a parallel consolidation
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARSELX_SANITIZE=ON
cmake --build build-asan -j"$JOBS" --target test_xl xldump
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 600 -L test_xl
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSELX_TSAN=ON
cmake --build build-tsan -j"$JOBS" --target test_model test_engine consolidate
TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=1" build-tsan/tests/test_model \
  --gtest_filter='OrderedPool.*'
bash tools/tsan-consolidate.sh build-tsan
