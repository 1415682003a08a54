#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Any failing test or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh
# ccache hashes paths relative to the checkout, so other clones and worktrees share its hits
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
jobs=$(nproc)
cmake -S . -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -B build-test -DARVN_SANITIZE=ON -DARVN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs" --timeout 600
# The fuzz targets, a short run each from their corpora, so that a regression on outside input
# shows here; a busy machine may slow an input several times over, so only a hang counts here.
FUZZ_TIMEOUT=5 scripts/fuzz.sh 20
