#!/usr/bin/env bash
# Builds the demo and plays it on every board profile (or the one named: scripts/demo.sh ruzizmx).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target arvn_demo
exec build/demo/arvn_demo "$@"
