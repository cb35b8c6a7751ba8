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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESSINOVA_TESTS=OFF -DDESSINOVA_BENCH=OFF >/dev/null
# The program with what it loads and opens: nothing else of the tree.
cmake --build build -j"$(nproc)" --target dessinova6 dessinova_manuals
exec build/bin/dessinova6 "${args[@]}"
