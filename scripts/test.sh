#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test,
# builds the optimised configuration and runs every test there, then runs each
# fuzz target briefly over its corpus when clang is there.
# Line tables only (-g1): stack traces keep file and line, the build stays small.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test
# Every include of a program folder points down to a folder it links.
python3 scripts/check-includes.py
jobs=$(nproc)
# Repeated runs on one machine share a compiler cache, wherever the clone is.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DDESSINOVA_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

# The optimised build users and packagers run, tested too: some faults show
# only there. Its benchmarks are the same sources, built above already.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DDESSINOVA_BENCH=OFF >/dev/null
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"

if command -v clang >/dev/null && command -v clang++ >/dev/null && [ "${SKIP_FUZZ:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DDESSINOVA_FUZZ=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_all
  bash scripts/fuzz-run.sh build-fuzz "${FUZZ_TOTAL_SECONDS:-120}" build-test/fixtures
fi
