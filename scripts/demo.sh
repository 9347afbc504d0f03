#!/usr/bin/env bash
# Builds zok and runs it on a sample text with the default dictionary: encode, decode,
# compare, and show what gzip makes of both. Usage: scripts/demo.sh [text-file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target zok
sample=$(realpath "${1:-/usr/share/common-licenses/GPL-3}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/zok_lz77.dic" "$work/"   # the dictionary is read from the working directory
cd "$work"
"$root/build/release/src/zok" "$sample" sample.zok
"$root/build/release/src/zok" sample.zok sample.out
cmp "$sample" sample.out && echo "round trip: identical"
printf 'original %d bytes, gzip -9 %d; transformed %d bytes, gzip -9 %d\n' \
  "$(wc -c <"$sample")" "$(gzip -9c "$sample" | wc -c)" \
  "$(wc -c <sample.zok)" "$(gzip -9c sample.zok | wc -c)"
