#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test,
# then runs each fuzz target briefly over its corpus when clang is there.
# Line tables only (-g1): stack traces keep file and line, the build stays small.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DDESSINOVA_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

if command -v clang >/dev/null && command -v clang++ >/dev/null && [ "${SKIP_FUZZ:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DDESSINOVA_FUZZ=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_all
  bash scripts/fuzz-run.sh build-fuzz "${FUZZ_TOTAL_SECONDS:-120}" build-test/fixtures
fi
