#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. A relative
# file argument is taken from the caller's folder.
set -euo pipefail
args=()
for a in "$@"; do
  if [[ -n "$a" && "$a" != /* && -e "$a" ]]; then
    args+=("$PWD/$a")
  else
    args+=("$a")
  fi
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Configured once; later runs let the build itself re-run CMake when a
# list file changed. A folder configured with another generator loses its
# cache and is configured afresh.
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build/CMakeCache.txt 2>/dev/null || true)
if [ "$generator" != Ninja ]; then
  [ -z "$generator" ] || rm -rf build/CMakeCache.txt build/CMakeFiles
  cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESSINOVA_TESTS=OFF -DDESSINOVA_BENCH=OFF >/dev/null
fi
# The program with what it loads and opens: nothing else of the tree.
cmake --build build -j"$(nproc)" --target dessinova6 dessinova_manuals
exec build/bin/dessinova6 "${args[@]}"
