#!/usr/bin/env bash
# Large-input benchmark (not run in CI): round-trips generated files past the two size
# limits of the container, and reports time and peak memory of each run.
#  1. A text of 128 MiB encoded with -e (no EOL stream) whose body ends in the byte 0xFE:
#     read as a trailer, its last four bytes would pass the reader's test (the transformed
#     file is longer than the stream length they claim), so the encoder must add the guard
#     trailer.
#  2. A text above 4 GiB with the default options (dictionary and EOL coding): lengths and
#     positions past 32 bits. The program needs seekable files, so it is written to disk,
#     compared by SHA-256 and removed afterwards.
# Usage: bench/large-inputs.sh <zok binary> [work dir (default $TMPDIR or /tmp)]
set -euo pipefail

zok=$(realpath "${1:?usage: bench/large-inputs.sh <zok binary> [work dir]}")
here=$(cd "$(dirname "$0")" && pwd)
lexicon=$here/../tests/data/test_lexicon.dic
[ -x /usr/bin/time ] || "$here/../scripts/install-deps.sh" time

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/zok-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$lexicon" "$work/zok_lz77.dic"
cd "$work"

MiB=$((1024 * 1024))

# Runs zok under /usr/bin/time and prints one result line.
timed() {
  local label=$1
  shift
  /usr/bin/time -v -o time.log "$zok" "$@" >run.log 2>&1 ||
    { echo "FAILED: $label"; cat run.log; exit 1; }
  local elapsed rss
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.log)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.log)
  printf '%-34s %10s  peak RSS %7d KiB\n' "$label" "$elapsed" "$rss"
}

# Text of lexicon words with line ends, at least $2 bytes, in file $1 (doubling copies).
make_text() {
  local file=$1 size=$2
  tr '\n' ' ' <"$lexicon" | fold -s -w 72 | sed 's/ $//' >"$file"
  printf '\nThe End. It was THE best of times; AbCd camelCase e-mail 1984\r\n' >>"$file"
  while [ "$(stat -c %s "$file")" -lt "$size" ]; do
    cat "$file" "$file" >"$file.next"
    mv "$file.next" "$file"
  done
}

u32_at() {  # little-endian 32-bit number at offset $2 of file $1
  od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}

round_trip() {
  local label=$1 input=$2
  shift 2
  local size
  size=$(stat -c %s "$input")
  local sum_in sum_out
  sum_in=$(sha256sum <"$input" | cut -d' ' -f1)
  timed "$label encode ($((size / MiB)) MiB)" "$@" "$input" "$input.zok"
  timed "$label decode" "$input.zok" "$input.back"
  sum_out=$(sha256sum <"$input.back" | cut -d' ' -f1)
  [ "$sum_in" = "$sum_out" ] || { echo "FAILED: $label does not round-trip"; exit 1; }
  echo "  $(stat -c %s "$input.zok") bytes transformed; sha256 equal"
}

echo "== 1. guard trailer above 16 MiB"
make_text big16.txt $((128 * MiB))
head -c $((128 * MiB - 1)) big16.txt >guard.txt
printf '\xfe' >>guard.txt
rm big16.txt
for opts in "-e" "-d -e"; do
  # shellcheck disable=SC2086
  round_trip "guard $opts" guard.txt $opts
  L=$(stat -c %s guard.txt.zok)
  [ "$(u32_at guard.txt.zok $((L - 4)))" = 4294967295 ] ||
    { echo "FAILED: no guard trailer at the end"; exit 1; }
  # Without the guard, the body's last four bytes would have been read as a trailer.
  T=$(u32_at guard.txt.zok $((L - 8)))
  N=$((4294967295 - T))
  [ "$N" -lt $((L - 4)) ] || { echo "FAILED: the sample does not exercise the rule"; exit 1; }
  echo "  body ends in $(printf '%08x' "$T"): would pass as a trailer (N=$N < L=$((L - 4))); guard written"
  rm guard.txt.zok guard.txt.back
done
rm guard.txt

echo "== 2. above 4 GiB"
need=$((14 * 1024 * MiB))
avail=$(($(df -P -k . | awk 'NR == 2 { print $4 }') * 1024))
if [ "$avail" -lt "$need" ]; then
  echo "skipped: $((avail / MiB)) MiB free in $work, $((need / MiB)) MiB needed"
  exit 0
fi
make_text block.txt $((64 * MiB))
head -c $((64 * MiB)) block.txt >block64.txt
rm block.txt
for _ in $(seq 68); do cat block64.txt; done >huge.txt  # 4.25 GiB
rm block64.txt
round_trip "4 GiB+" huge.txt
rm -f huge.txt huge.txt.zok huge.txt.back
echo "large inputs passed"
