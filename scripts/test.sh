#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test,
# builds the optimised configuration with the benchmarks and runs every test
# there, then runs each fuzz target briefly over its corpus when clang is there.
# Every build uses Ninja.
# Line tables only (-g1): stack traces keep file and line, the build stays small.
# The sanitizer build's program and library code is built with -O1, as the
# sanitizers are meant to run (their tests run faster); the tests' own code
# is unoptimised in every build (tests/CMakeLists.txt).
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
# The compilers and linkers keep their heap in transparent huge pages, where
# the kernel gives them on request: a tenth less time compiling, the same
# objects. Only the builds: the tests run with the C library as users have it.
build() {
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 cmake --build "$@"
}
# A build folder made earlier with another generator or compiler is made anew.
configure() {
  local dir=$1 cxx=$2
  shift 2
  if [ -f "$dir/CMakeCache.txt" ] && { ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt" ||
       ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")\$" "$dir/CMakeCache.txt"; }; then
    rm -rf "$dir"
  fi
  CXX=$cxx cmake -G Ninja -S . -B "$dir" "$@" >/dev/null
}
# The sanitizer build, with clang, is also the fuzz build: the fuzz targets
# are linked there as libFuzzer programs beside the replay programs the tests
# run. The benchmarks are built once, in the optimised build below.
fuzz=OFF
sanitizer_cc=gcc sanitizer_cxx=g++
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  fuzz=ON sanitizer_cc=clang sanitizer_cxx=clang++
fi
CC=$sanitizer_cc configure build-test "$sanitizer_cxx" -DCMAKE_BUILD_TYPE=Debug -DDESSINOVA_SANITIZE=ON \
  -DDESSINOVA_FUZZ=$fuzz -DDESSINOVA_BENCH=OFF -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

# The optimised build users and packagers run, with Debian's compiler and
# its packages' optimisation (-O2, as scripts/run.sh builds too), tested too:
# some faults show only there. The benchmarks are built here, where they
# measure what users run; CI builds them but does not run them.
CC=gcc configure build-release g++ -DCMAKE_BUILD_TYPE=Release -DDESSINOVA_BENCH=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"

if [ "$fuzz" = ON ] && [ "${SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz-run.sh build-test "${FUZZ_TOTAL_SECONDS:-120}" build-test/fixtures
fi
