#!/usr/bin/env bash
# Builds zok with its tests and runs them. Usage: scripts/test.sh [build-dir] [cmake args...]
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
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
