#!/usr/bin/env bash
# What a user does after `cmake --install`: installs into a scratch prefix, then, from a
# fresh directory that holds only the installed default lexicon, encodes and decodes a
# text with the installed zok and compares. Skips (status 77) while the repository has no
# default lexicon yet.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR WITH_TOOLS(0|1) LIBDIR
set -euo pipefail
cmake=$1 build=$2 source=$3 with_tools=$4 libdir=$5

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

expected=(bin/zok share/zok/zok_lz77.dic share/man/man1/zok.1 include/zok/zok.h
  "$libdir"/libzok.a "$libdir"/libzok.so.1.0.0 "$libdir"/cmake/zok/zokConfig.cmake
  "$libdir"/cmake/zok/zokConfigVersion.cmake "$libdir"/cmake/zok/zokTargets.cmake
  "$libdir"/pkgconfig/zok.pc)
[ "$with_tools" = 1 ] && expected+=(bin/zok-lexicon share/man/man1/zok-lexicon.1)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ "$(readlink "$prefix/$libdir/libzok.so")" = libzok.so.1 ] ||
  fail "libzok.so does not lead to libzok.so.1"
objdump -p "$prefix/$libdir/libzok.so.1.0.0" | grep -q 'SONAME *libzok\.so\.1$' ||
  fail "libzok.so.1.0.0 has no SONAME libzok.so.1"
cmp -s "$source/zok_lz77.dic" "$prefix/share/zok/zok_lz77.dic" ||
  fail "the installed lexicon differs from the default lexicon"
[ "$(man -M "$prefix/share/man" -w zok 2>/dev/null)" = "$prefix/share/man/man1/zok.1" ] ||
  fail "man does not find zok(1) under $prefix/share/man"

text=/usr/share/common-licenses/GPL-3
[ -f "$text" ] || text=$source/README.md
work=$scratch/work
mkdir "$work"
cp "$prefix/share/zok/zok_lz77.dic" "$work/"
cd "$work"

"$prefix/bin/zok" "$text" text.zok >encode.log 2>&1 || { cat encode.log; fail "encoding failed"; }
grep -q '^Loaded dictionary ([1-9][0-9]* words)$' encode.log ||
  { cat encode.log; fail "the installed lexicon gave no dictionary words"; }
[ -f zok_lz77.mph ] || fail "no compiled dictionary in the working directory"
"$prefix/bin/zok" text.zok text.out >decode.log 2>&1 || { cat decode.log; fail "decoding failed"; }
cmp "$text" text.out || fail "the round trip changed $text"

original=$(wc -c <"$text")
transformed=$(wc -c <text.zok)
[ "$transformed" -lt "$original" ] ||
  fail "the dictionary replaced nothing: $original bytes became $transformed"
echo "installed zok round-trips $text ($original -> $transformed bytes)"
