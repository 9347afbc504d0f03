#!/usr/bin/env bash
# Load test: many zok processes at once in one directory that starts with only the lexicon,
# as `xargs -P` users run it. The first runs race to build the compiled dictionary; every
# file must round-trip, and exactly one compiled dictionary, identical to a build made
# alone, must result. Bounded in time; exits non-zero on any failure.
# Usage: bench/load-test.sh <zok binary> [files (200)] [processes (16)] [lexicon]
set -euo pipefail

zok=$(realpath "${1:?usage: bench/load-test.sh <zok binary> [files] [processes] [lexicon]}")
files=${2:-200}
procs=${3:-16}
here=$(cd "$(dirname "$0")" && pwd)
lexicon=$(realpath "${4:-$here/../tests/data/test_lexicon.dic}")
limit=${ZOK_LOAD_TIMEOUT:-120}  # seconds per phase

work=$(mktemp -d "${TMPDIR:-/tmp}/zok-load-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/alone"
cp "$lexicon" "$work/run/zok_lz77.dic"
cp "$lexicon" "$work/alone/zok_lz77.dic"

# The corpus: texts of lexicon words in every capitalisation with both kinds of line end,
# some with binary bytes, sizes from empty to about 100 KB; every seventh file is binary.
awk -v files="$files" -v dir="$work/run" '
  BEGIN { srand(20261222) }
  { words[n++] = $0 }
  END {
    for (f = 0; f < files; f++) {
      name = sprintf("%s/file-%03d.txt", dir, f)
      size = int(rand() * rand() * 100000)
      if (f % 7 == 6) {
        for (i = 0; i < size / 8; i++) printf "%c%c%c%c%c%c%c%c", int(rand() * 256),
            int(rand() * 256), 0, 255, int(rand() * 32), 7, int(rand() * 256), 10 > name
      } else {
        for (len = 0; len < size; ) {
          w = words[int(rand() * rand() * n)]
          r = rand()
          if (r < 0.1) w = toupper(substr(w, 1, 1)) substr(w, 2)
          else if (r < 0.13) w = toupper(w)
          else if (r < 0.14) w = w "\001\202"
          sep = rand() < 0.1 ? (f % 3 == 0 ? "\r\n" : "\n") : (rand() < 0.1 ? ", " : " ")
          printf "%s%s", w, sep > name
          len += length(w) + length(sep)
        }
      }
      close(name)
    }
  }' "$lexicon"
[ "$(ls "$work/run" | grep -c '^file-')" -eq "$files" ] || { echo "corpus not written"; exit 1; }
echo "corpus: $files files, $(cat "$work"/run/file-* | wc -c) bytes"

# One run per file; options vary so that dictionary, EOL and literal paths all run at once.
cat >"$work/one.sh" <<'EOF'
#!/usr/bin/env bash
zok=$1 mode=$2 file=$3
case "$mode" in
  encode)
    n=${file//[!0-9]/}; n=$((10#$n))
    opts=(); case $((n % 4)) in 1) opts=(-t) ;; 2) opts=(-e) ;; 3) opts=(-d) ;; esac
    "$zok" "${opts[@]}" "$file" "$file.zok" >"$file.enc.log" 2>&1 ;;
  decode)
    "$zok" "$file.zok" "$file.back" >"$file.dec.log" 2>&1 ;;
esac
status=$?
[ $status -eq 0 ] || echo "FAILED ($status): $mode $file"
exit $status
EOF
chmod +x "$work/one.sh"

phase() {
  local mode=$1 start=$SECONDS
  (cd "$work/run" && ls file-*.txt | timeout "$limit" xargs -P "$procs" -n 1 "$work/one.sh" "$zok" "$mode") ||
    { echo "load test: $mode phase failed"; tail -n 5 "$work"/run/*."${mode:0:3}".log | head -n 40; exit 1; }
  echo "$mode: $files files, $procs processes, $((SECONDS - start)) s"
}
phase encode
phase decode

failed=0
for f in "$work"/run/file-*.txt; do
  cmp -s "$f" "$f.back" || { echo "round trip differs: $(basename "$f")"; failed=1; }
done
[ $failed -eq 0 ] || exit 1

(cd "$work/alone" && printf 'x\n' >in && "$zok" in out >/dev/null)
compiled=$(cd "$work/run" && ls | grep -c '^zok_lz77\.' || true)
[ "$compiled" -eq 2 ] || { echo "expected only the lexicon and one compiled file:"; ls "$work/run" | grep '^zok_lz77'; exit 1; }
cmp "$work/run/zok_lz77.mph" "$work/alone/zok_lz77.mph" || { echo "compiled dictionary differs"; exit 1; }
builds=$(grep -l 'Building MPH' "$work"/run/*.enc.log | wc -l)
echo "load test passed: $files files round-trip, one compiled dictionary ($builds build run(s))"
