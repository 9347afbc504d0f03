#!/usr/bin/env bash
# Builds zok with its tests and runs them; a build directory without tests is an error, not
# an empty success. Usage: [JOBS=N] scripts/test.sh [build-dir] [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${1:-build/release}
shift || true
# Tests forced on: a directory configured without them (by hand) gets them back.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_BUILD_TESTS=ON "$@"
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"${JOBS:-$(nproc)}"
