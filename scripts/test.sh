#!/usr/bin/env bash
# Sets up and builds the project, runs every test, then builds the table engine with sanitizers
# and libFuzzer (clang) and runs its tests and bounded fuzz runs too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)" --timeout 600

san="$root/build-sanitize"
CC=clang CXX=clang++ cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORDALO_ENGINE_ONLY=ON -DORDALO_SANITIZE=ON -DORDALO_FUZZ=ON
cmake --build "$san" --parallel "$(nproc)"
ctest --test-dir "$san" --output-on-failure --parallel "$(nproc)" --timeout 900
