#!/usr/bin/env bash
# Installs what is missing, builds Tessel and its Debian package in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./tools/ensure-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# The Debian package a station PC installs; a test unpacks it and starts what it holds.
cmake --build build --target package
cd build
ctest --output-on-failure -j "$jobs" --timeout 300
