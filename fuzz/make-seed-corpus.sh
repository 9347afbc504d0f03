#!/usr/bin/env bash
# Writes the small seed corpora of the fuzz targets into fuzz/corpus/. The committed seeds
# came from this script; rerun it only when the file formats change.
# Usage: fuzz/make-seed-corpus.sh <zok binary> [<zokz binary> [<member_seed_writer binary>]]
set -euo pipefail
zok=$(realpath "$1")
# In a build tree zokz lies in src/zokz/ beside zok.
zokz=$(realpath "${2:-$(dirname "$zok")/zokz/zokz}")
seeds=$(realpath "${3:-$(dirname "$zok")/../fuzz/member_seed_writer}")
here=$(cd "$(dirname "$0")" && pwd)
lexicon=$here/../tests/data/test_lexicon.dic
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

texts=$work/texts
mkdir -p "$texts"
printf 'The cat.\nA dog.\n' >"$texts/lines"
printf 'It was the best of times, it was the WORST of times;\r\nAbCd camelCase ABCdef A\r\n' >"$texts/crlf"
{ head -c 1023 /dev/zero | tr '\0' B; printf 'cd and more words\n'; } >"$texts/upper-run"
printf 'words then binary \x01\x02\x03\x80\x90 then text again for ten bytes\nend\xff' >"$texts/binary"
printf 'a\x07b\x05\x06\x08\x0b\x0c the end\n' >"$texts/control"
printf 'ZOK\xff is not a header here\n' >"$texts/magic"
printf '' >"$texts/empty"

# round_trip: an options byte (bit 0 dictionary, 1 EOL, 2 try shorter), then the text.
rt=$corpus/round_trip
mkdir -p "$rt"
for t in "$texts"/*; do
  for opt in 7 3 5 0; do
    { printf "\\x0$opt"; cat "$t"; } >"$rt/$(basename "$t")-$opt"
  done
done
{ printf '\x07'; for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done; } >"$rt/all-bytes-7"

# decoder: real transformed files in the four flag combinations.
dec=$corpus/decoder
mkdir -p "$dec"
cp "$lexicon" "$work/zok_lz77.dic"
for t in lines crlf binary control upper-run; do
  for opts in "" "-d" "-e" "-d -e"; do
    name=$t$(printf "%s" "$opts" | tr -d " ")
    (cd "$work" && "$zok" $opts "$texts/$t" "$dec/$name" >/dev/null)
  done
done

# compiled_dictionary and lexicon: small lexicons and what they compile to.
cdict=$corpus/compiled_dictionary
lex=$corpus/lexicon
mkdir -p "$cdict" "$lex"
printf 'b\na\nab\n' >"$lex/b-a-ab"
printf 'walking\ntalk3\nnations\n5\nmp3\n' >"$lex/compressed"
printf 'the\r\nof\r\nand\r\nto\r\n' >"$lex/crlf"
printf '' >"$lex/empty"
printf 'one\ntwo\n\nafter-the-end\n' >"$lex/empty-line"
head -n 300 "$lexicon" >"$lex/first-300"
for l in "$lex"/*; do
  d=$work/dict-$(basename "$l")
  mkdir -p "$d"
  cp "$l" "$d/zok_lz77.dic"
  (cd "$d" && printf 'x\n' >in && "$zok" in out >/dev/null && cp zok_lz77.mph "$cdict/$(basename "$l")")
done

# zokz_archive: archives of the texts (layout 3, as zokz writes one member), zok and stored
# payloads, two archives in a row, archives of small members, and archives of layout 1. An archive of 4 MiB members is no seed: each run on it
# restores 4 MiB, which slowed the whole target to a few dozen runs a second; the tests
# restore such archives instead.
arc=$corpus/zokz_archive
mkdir -p "$arc"
for t in lines crlf binary upper-run empty; do
  ZOK_DICT_DIR=$work "$zokz" -q -3 -c "$texts/$t" >"$arc/$t"
done
head -c 3000 /dev/urandom >"$work/noise"
ZOK_DICT_DIR=$work "$zokz" -q -3 -c "$work/noise" >"$arc/stored"
cat "$arc/lines" "$arc/stored" >"$arc/two-archives"
# Archives of 1 KiB members (text, stored, mixed, a cut inside a CR LF run), which reach the
# member reader without 4 MiB of input; the empty input's archive is "empty" above. And
# layout 1 archives (text, CR LF, a text and a stored one in a row), which zokz no longer
# writes and every reader restores.
"$seeds" "$arc"

# zokz_members: the member size and threads byte, the damage byte, where it goes, the options
# byte (1 chosen per member, 6 the given switches), then text.
mem=$corpus/zokz_members
mkdir -p "$mem"
words=$work/words
head -c 3000 "$lexicon" >"$words"
{ printf '\x4f\x00\x00\x00\x06'; cat "$words"; } >"$mem/text"
{ printf '\x4f\x05\x10\x02\x06'; cat "$words"; } >"$mem/text-damaged"
{ printf '\xcf\x80\x00\x03\x06'; cat "$words"; } >"$mem/text-cut"
{ printf '\x0f\x00\x00\x00\x01'; head -c 2500 "$work/noise"; } >"$mem/stored"
{ printf '\x8f\x00\x00\x00\x07'; head -c 1500 "$words"; head -c 1200 "$work/noise"; head -c 900 "$words"; } >"$mem/mixed"
{ printf '\x03\x00\x00\x00\x06'; head -c 150 "$words"; for i in $(seq 100); do printf '\r\n'; done; head -c 300 "$words"; } >"$mem/crlf-at-a-cut"
printf '\x4f\x00\x00\x00\x06' >"$mem/empty"
