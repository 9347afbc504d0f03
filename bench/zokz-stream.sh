#!/usr/bin/env bash
# Streams of text through zokz and back, one size after another, each compared by SHA-256,
# with the peak memory of each run: compress from a pipe to a file, restore to standard
# output (a pipe) and to a file; zstd at the same level and threads beside them. Shows that
# memory stays flat in the input's size. Not run in CI (the largest size takes minutes).
# Usage: bench/zokz-stream.sh [-z ZOKZ] [-l LEVEL] [-T THREADS] [SIZE ...]
#   SIZE in bytes, with K, M or G (powers of 1024); default 1K 1M 100M 1G 5G
# The text is the evaluation corpus (bench/make-eval-corpus.sh) repeated; the dictionary is
# found as zokz finds it (ZOK_DICT_DIR, working directory, installed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zokz=$here/../build/release/src/zokz/zokz level=3 threads=4
while getopts z:l:T: opt; do
  case $opt in
    z) zokz=$OPTARG ;;
    l) level=$OPTARG ;;
    T) threads=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 1K 1M 100M 1G 5G
zokz=$(realpath "$zokz")
corpus=$here/../corpus/eval
[ -d "$corpus" ] || "$here/make-eval-corpus.sh"
[ -x /usr/bin/time ] || "$here/../scripts/install-deps.sh" time
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zokz-stream.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

bytes() { numfmt --from=iec "$1"; }
text() {  # $1 bytes of the corpus, repeated
  while cat "$corpus"/prose/*.txt "$corpus"/technical/*.txt 2>/dev/null; do :; done |
    head -c "$1" || true
}
peak() {  # the peak memory in MiB of the run logged in $1
  awk '/Maximum resident set size/ { printf "%.1f", $6 / 1024 }' "$1"
}

printf '| size | zokz -c | zstd -c | zokz -dc | zokz -d to a file | zstd -dc | archive / zstd | same |\n'
printf '|--:|--:|--:|--:|--:|--:|--:|---|\n'
for size in "$@"; do
  n=$(bytes "$size")
  want=$(text "$n" | sha256sum | cut -d' ' -f1)
  text "$n" | /usr/bin/time -v -o "$scratch/c.log" "$zokz" -q -"$level" -T"$threads" -c >"$scratch/a.zst"
  text "$n" | /usr/bin/time -v -o "$scratch/z.log" zstd -q -"$level" -T"$threads" -c >"$scratch/b.zst"
  got=$(/usr/bin/time -v -o "$scratch/d.log" "$zokz" -q -d -T"$threads" -c "$scratch/a.zst" | sha256sum | cut -d' ' -f1)
  /usr/bin/time -v -o "$scratch/f.log" "$zokz" -q -d -T"$threads" "$scratch/a.zst" -o "$scratch/restored"
  file=$(sha256sum <"$scratch/restored" | cut -d' ' -f1)
  rm -f "$scratch/restored"
  /usr/bin/time -v -o "$scratch/y.log" zstd -q -d -c "$scratch/b.zst" >/dev/null
  same=yes
  [ "$got" = "$want" ] && [ "$file" = "$want" ] || same=NO
  printf '| %s | %s MiB | %s MiB | %s MiB | %s MiB | %s MiB | %.4f | %s |\n' "$size" \
    "$(peak "$scratch/c.log")" "$(peak "$scratch/z.log")" "$(peak "$scratch/d.log")" \
    "$(peak "$scratch/f.log")" "$(peak "$scratch/y.log")" \
    "$(echo "$(stat -c %s "$scratch/a.zst") / $(stat -c %s "$scratch/b.zst")" | bc -l)" "$same"
  [ "$same" = yes ] || exit 1
done
