#!/usr/bin/env bash
# Builds zok and runs it on a sample text with the default dictionary: encode, decode,
# compare, and show what gzip makes of both, on files and through a pipe.
# Usage: scripts/demo.sh [text-file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
# A build directory of its own: scripts/test.sh keeps build/release with its tests.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j"${JOBS:-$(nproc)}" --target zok
zok=$root/build/demo/src/zok
sample=$(realpath "${1:-/usr/share/common-licenses/GPL-3}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/zok_lz77.dic" "$work/"   # a dictionary in the working directory is used first
cd "$work"
"$zok" "$sample" sample.zok
"$zok" sample.zok sample.out
cmp "$sample" sample.out && echo "round trip: identical"
"$zok" -q - - <"$sample" | gzip -9 >sample.zok.gz
gzip -dc sample.zok.gz | "$zok" -q - - | cmp - "$sample" && echo "through pipes: identical"
printf 'original %d bytes, gzip -9 %d; transformed %d bytes, gzip -9 %d\n' \
  "$(wc -c <"$sample")" "$(gzip -9c "$sample" | wc -c)" \
  "$(wc -c <sample.zok)" "$(gzip -9c sample.zok | wc -c)"
