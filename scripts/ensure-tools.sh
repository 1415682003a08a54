#!/usr/bin/env bash
# Installs the Debian packages the build needs when the machine lacks them.
set -euo pipefail
need=()
for pkg in cmake g++ ccache libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev libosmesa6-dev clang \
    libclang-rt-14-dev unifont; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    $sudo apt-get install -y -q "${need[@]}"
fi
