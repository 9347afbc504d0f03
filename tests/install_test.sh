#!/usr/bin/env bash
# What a user does after `cmake --install`: installs into a scratch prefix, then, from an
# empty directory, encodes and decodes a text with the installed zok, which must find the
# installed dictionary and write nothing beside it; then the same after the prefix has been
# moved elsewhere. Skips (status 77) while the repository has no default lexicon yet.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR WITH_TOOLS(0|1) LIBDIR
set -euo pipefail
cmake=$1 build=$2 source=$(cd "$3" && pwd) with_tools=$4 libdir=$5

if [ ! -f "$source/zok_lz77.dic" ]; then
  echo "SKIP: no default lexicon $source/zok_lz77.dic yet"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zok-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }

expected=(bin/zok share/zok/zok_lz77.dic share/zok/zok_lz77.mph share/man/man1/zok.1
  bin/zokz share/man/man1/zokz.1
  include/zok/zok.h "$libdir"/libzok.a "$libdir"/libzok.so.1.3.0
  "$libdir"/cmake/zok/zokConfig.cmake "$libdir"/cmake/zok/zokConfigVersion.cmake
  "$libdir"/cmake/zok/zokTargets.cmake "$libdir"/pkgconfig/zok.pc)
[ "$with_tools" = 1 ] && expected+=(bin/zok-lexicon share/man/man1/zok-lexicon.1)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for name in zokzcat unzokz; do
  [ "$(readlink "$prefix/bin/$name")" = zokz ] || fail "bin/$name is not a link to zokz"
  [ "$(readlink "$prefix/share/man/man1/$name.1")" = zokz.1 ] || fail "no page for $name"
done
[ "$(readlink "$prefix/$libdir/libzok.so")" = libzok.so.1 ] ||
  fail "libzok.so does not lead to libzok.so.1"
grep -q 'SONAME *libzok\.so\.1$' <<<"$(objdump -p "$prefix/$libdir/libzok.so.1.3.0")" ||
  fail "libzok.so.1.3.0 has no SONAME libzok.so.1"
cmp -s "$source/zok_lz77.dic" "$prefix/share/zok/zok_lz77.dic" ||
  fail "the installed lexicon differs from the default lexicon"
[ "$(man -M "$prefix/share/man" -w zok 2>/dev/null)" = "$prefix/share/man/man1/zok.1" ] ||
  fail "man does not find zok(1) under $prefix/share/man"

text=$source/tests/data/golden/prose.txt
work=$scratch/work
mkdir "$work"
cd "$work"

# Run from an empty directory with the zok of a prefix: round trip, and nothing written here
# or into the installed data directory.
round_trip() {
  local zok=$1/bin/zok
  local data_before
  data_before=$(ls -l --time-style=full-iso "$1/share/zok")
  env -u ZOK_DICT_DIR "$zok" "$text" text.zok >encode.log 2>&1 || { cat encode.log; fail "encoding failed"; }
  grep -q '^Loaded dictionary ([1-9][0-9]* words)$' encode.log ||
    { cat encode.log; fail "the installed dictionary gave no dictionary words"; }
  grep -q '^Building' encode.log && fail "the installed dictionary was compiled again"
  env -u ZOK_DICT_DIR "$zok" text.zok text.out >decode.log 2>&1 || { cat decode.log; fail "decoding failed"; }
  cmp "$text" text.out || fail "the round trip changed $text"
  [ "$(ls -A)" = "$(printf '%s\n' decode.log encode.log text.out text.zok)" ] ||
    fail "files appeared in the working directory: $(ls -A)"
  [ "$(ls -l --time-style=full-iso "$1/share/zok")" = "$data_before" ] ||
    fail "the installed data directory changed"
}

round_trip "$prefix"
original=$(wc -c <"$text")
transformed=$(wc -c <text.zok)
[ "$transformed" -lt "$original" ] ||
  fail "the dictionary replaced nothing: $original bytes became $transformed"

# The installed zokz finds the installed dictionary from an empty directory, and its
# archive comes back through plain zstd and the installed zok.
(env -u ZOK_DICT_DIR "$prefix/bin/zokz" -q -c "$text" >text.zst &&
  env -u ZOK_DICT_DIR "$prefix/bin/zokz" -q -d -c text.zst | cmp - "$text" &&
  zstd -q -d -c text.zst | env -u ZOK_DICT_DIR "$prefix/bin/zok" -q - - | cmp - "$text") ||
  fail "the installed zokz does not round-trip $text"
# zokzcat and unzokz act as zokz -dcf and zokz -d.
(env -u ZOK_DICT_DIR "$prefix/bin/zokzcat" text.zst | cmp - "$text" &&
  env -u ZOK_DICT_DIR "$prefix/bin/unzokz" -q text.zst && cmp text "$text" && rm text) ||
  fail "the installed zokzcat or unzokz does not restore $text"
[ "$(env -u ZOK_DICT_DIR "$prefix/bin/zokz" -l text.zst | awk 'NR == 2 { print $1 }')" = zok ] ||
  fail "the installed zokz stored $text instead of transforming it"
rm -f text.zst

mv "$prefix" "$scratch/moved"
rm -f ./*
round_trip "$scratch/moved"

mkdir "$scratch/by-hand"
cp "$source/zok_lz77.dic" "$scratch/by-hand/"
ZOK_DICT_DIR=$scratch/by-hand "$scratch/moved/bin/zok" -q /dev/null - >/dev/null || fail "compiling by hand failed"
cmp -s "$scratch/moved/share/zok/zok_lz77.mph" "$scratch/by-hand/zok_lz77.mph" ||
  fail "the installed compiled dictionary differs from one compiled by hand"
echo "installed zok round-trips $text ($original -> $transformed bytes), also from a moved prefix"
