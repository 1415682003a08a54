#!/usr/bin/env bash
# Builds the demo and plays it with the arguments given (scripts/demo.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh
# ccache hashes paths relative to the checkout, so other clones and worktrees share its hits
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target arvn_demo
exec build/demo/arvn_demo "$@"
