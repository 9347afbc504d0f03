#!/usr/bin/env bash
# The size of a zokz archive of each file against zstd alone and against zok -a piped into
# zstd, at one level; every archive restored and compared. Prints a Markdown table with the
# ratios zokz / zstd and zokz / (zok -a | zstd), and the bound the two must keep: at most
# 0.1% plus 64 bytes above the pipeline (for text) or zstd alone (for data zok cannot help).
# Usage: bench/zokz-sizes.sh [-z BUILD_DIR] [-l LEVEL] [-T THREADS] FILE...
#   BUILD_DIR  a build with src/zok and src/zokz/zokz (build/release)
#   THREADS    zstd's workers for all three (1); the bytes are the same for any number
# The dictionary is found as zok finds it (ZOK_DICT_DIR, working directory, installed).
set -euo pipefail
build=build/release level=19 threads=1
while getopts z:l:T: opt; do
  case $opt in
    z) build=$OPTARG ;;
    l) level=$OPTARG ;;
    T) threads=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-z BUILD_DIR] [-l LEVEL] [-T THREADS] FILE..." >&2; exit 2; }
zok=$build/src/zok zokz=$build/src/zokz/zokz
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zokz-sizes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "| file | bytes | zstd -$level | zok -a \\| zstd -$level | zokz -$level | payload | zokz / zstd | zokz / pipeline |"
echo "|---|--:|--:|--:|--:|---|--:|--:|"
for f in "$@"; do
  alone=$(zstd -q -"$level" -T"$threads" -c "$f" | wc -c)
  piped=$("$zok" -q -a "$f" - | zstd -q -"$level" -T"$threads" -c | wc -c)
  "$zokz" -q -"$level" -T"$threads" -c "$f" >"$scratch/a.zst"
  "$zokz" -q -d -c "$scratch/a.zst" | cmp -s - "$f" || { echo "FAIL: $f did not come back" >&2; exit 1; }
  archive=$(wc -c <"$scratch/a.zst")
  payload=$("$zokz" -l "$scratch/a.zst" | awk 'NR == 2 { print $1 }')
  awk -v f="$(basename "$f")" -v n="$(wc -c <"$f")" -v a="$alone" -v p="$piped" -v z="$archive" \
    -v k="$payload" 'BEGIN { printf "| %s | %d | %d | %d | %d | %s | %.4f | %.4f |\n", f, n, a, p, z, k, z / a, z / p }'
done
