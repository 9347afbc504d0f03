#!/usr/bin/env bash
# Builds zok with its tests and runs them; a build directory without tests is an error, not
# an empty success. Usage: [JOBS=N] scripts/test.sh [build-dir] [cmake args...]
# With -DZOK_BUILD_BENCHMARKS=ON among the cmake arguments the micro-benchmarks are built
# too (Google Benchmark is installed for them).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
shift || true
extra=()
for arg in "$@"; do
  [[ $arg == -DZOK_BUILD_BENCHMARKS=ON ]] && extra+=(libbenchmark-dev)
done
scripts/install-deps.sh "${extra[@]}"
# Tests forced on: a directory configured without them (by hand) gets them back.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_BUILD_TESTS=ON "$@"
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"${JOBS:-$(nproc)}"
