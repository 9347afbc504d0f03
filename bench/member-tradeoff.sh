#!/usr/bin/env bash
# What cutting an input into members costs, against one member: each member (cut at a line
# end, as split -C cuts) transformed by zok -a, then either every member's zok file in a zstd
# frame of its own, or all of them one after another in one zstd frame whose window runs on
# across members. Prints one Markdown row per member size with both costs in percent.
# Usage: [SIZES="4 8"] bench/member-tradeoff.sh [-z BUILD_DIR] [-l LEVEL] FILE
#   FILE: a mixed corpus; SIZES: the member sizes in MiB (default 4 8 16 32)
# Not run in CI: at -19 it takes minutes on a corpus of tens of megabytes.
set -euo pipefail
build=build/release level=19
while getopts z:l: opt; do
  case $opt in
    z) build=$OPTARG ;;
    l) level=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
input=$(realpath "${1:?usage: $0 [-z BUILD_DIR] [-l LEVEL] FILE}"); zok=$(realpath "$build/src/zok")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/member-tradeoff.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
zstd_size() { zstd -q -"$level" -T1 -c "$@" | wc -c; }
one=$("$zok" -q -a "$input" - | zstd -q -"$level" -T1 -c | wc -c)
echo "input $(wc -c <"$input") bytes, one member at -$level: $one bytes"
echo "| member | members | frame per member | one frame |"
echo "|--:|--:|--:|--:|"
for mib in ${SIZES:-4 8 16 32}; do
  dir=$scratch/$mib && mkdir -p "$dir"
  split -C "${mib}M" -a 4 "$input" "$dir/m."
  for m in "$dir"/m.*; do "$zok" -q -a "$m" "$m.zok"; done
  n=$(ls "$dir"/m.*.zok | wc -l)
  framed=0
  for z in "$dir"/m.*.zok; do framed=$((framed + $(zstd_size "$z"))); done
  joined=$(cat "$dir"/m.*.zok | zstd -q -"$level" -T1 -c | wc -c)
  awk -v s="$mib" -v n="$n" -v f="$framed" -v j="$joined" -v o="$one" \
    'BEGIN { printf "| %d MiB | %d | %+.2f %% | %+.2f %% |\n", s, n, 100 * (f / o - 1), 100 * (j / o - 1) }'
done
