#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan + UBSan) and runs each for SECONDS
# (default 20) from its checked-in corpus. New inputs go to a working corpus under build-fuzz,
# never into the repository. Any crash, sanitizer report, stray write or input running past
# one second fails the run; the input that did it is left in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
# An input running longer than this many seconds is a finding (FUZZ_TIMEOUT, default 1).
timeout="${FUZZ_TIMEOUT:-1}"
scripts/ensure-tools.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
CXX=clang++ cmake -S . -B build-fuzz -DARVN_FUZZ=ON -DARVN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target registry_fuzz stream_fuzz blt_fuzz
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p build-fuzz/findings
# The blit target boots one board per run: its time is shared among these boards and depths.
boards=(vovezozi:16 vovezozi2-agp:32 vovezozi2-pci:8 ruzizmx:16 ruziz500tx:32 ruziz300sx:8)
runs=(registry stream)
for b in "${boards[@]}"; do runs+=("blt@$b"); done
for run in "${runs[@]}"; do
    target="${run%%@*}"
    time="$seconds"
    length=4096
    [ "$target" = stream ] && length=1024 # a dozen drawing commands at most
    if [ "$target" != "$run" ]; then
        export ARVN_FUZZ_BOARD="${run#*@}"
        time=$(( (seconds + ${#boards[@]} - 1) / ${#boards[@]} ))
    fi
    work="build-fuzz/corpus/$target"
    mkdir -p "$work"
    echo "== ${run}: ${time} s"
    log="build-fuzz/${run/@/-}.log"
    status=0
    build-fuzz/fuzz/${target}_fuzz -max_total_time="$time" -timeout="$timeout" -rss_limit_mb=4096 -max_len="$length" \
        -artifact_prefix="build-fuzz/findings/${target}-" -print_final_stats=1 "$work" "fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
    if [ "$status" -ne 0 ]; then
        grep -E "ERROR|SUMMARY|_fuzz: |Test unit written" "$log" | head -20
        echo "${run} failed (log: $log, input in build-fuzz/findings)"
        exit 1
    fi
done
