#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESSINOVA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/dessinova6 "$@"
