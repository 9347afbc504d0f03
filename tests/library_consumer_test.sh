#!/usr/bin/env bash
# A program outside the tree on the installed library: installs into a scratch prefix,
# then builds the programs of examples/ as a separate project through find_package(zok),
# once with the shared and once with the static library, and the round trip through
# pkg-config alone; runs each on the fixture lexicon.
# Usage: library_consumer_test.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR [COMPILER_FLAGS]
# COMPILER_FLAGS: the sanitizer flags the library was built with, for the programs too.
set -euo pipefail
cmake=$1 build=$2 source=$3 libdir=$4 flags=${5:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zok-consumer.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "$*"; }
}

prefix=$scratch/prefix
logged "$scratch/install.log" "$cmake" --install "$build" --prefix "$prefix"
# The examples' own copy: nothing of the source tree but them.
cp -r "$source/examples" "$scratch/examples"
work=$scratch/work
mkdir "$work"
cp "$source/tests/data/test_lexicon.dic" "$work/zok_lz77.dic"
text=$source/tests/data/golden/prose.txt

round_trip() {
  local program=$1 how=$2
  (cd "$work" && "$program" . "$text") >"$scratch/run.log" 2>&1 ||
    { cat "$scratch/run.log"; fail "$how: the round trip failed"; }
  grep -q '^round trip ok: ' "$scratch/run.log" || { cat "$scratch/run.log"; fail "$how: no result"; }
  echo "$how: $(cat "$scratch/run.log")"
}

for linkage in shared static; do
  static=OFF
  [ "$linkage" = static ] && static=ON
  out=$scratch/build-$linkage
  logged "$scratch/configure.log" "$cmake" -S "$scratch/examples" -B "$out" \
    -DCMAKE_PREFIX_PATH="$prefix" -DZOK_LINK_STATIC=$static -DCMAKE_CXX_FLAGS="$flags"
  grep -q "zok dictionary directory: $prefix/share/zok\$" "$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "zok_DICT_DIR is not the installed share/zok"; }
  logged "$scratch/build.log" "$cmake" --build "$out"
  # Read whole first: grep -q stops at the first match, and ldd, still writing, would die
  # of SIGPIPE and fail the pipeline.
  libraries=$(ldd "$out/zok-round-trip")
  if [ "$linkage" = shared ]; then
    grep -q "libzok\.so\.1 => $prefix/$libdir/" <<<"$libraries" ||
      fail "zok-round-trip does not use the installed libzok.so.1"
  else
    ! grep -q libzok <<<"$libraries" || fail "the static build links libzok.so"
  fi
  round_trip "$out/zok-round-trip" "find_package, $linkage"
  (cd "$work" && "$out/zok-threads" 2 "$text" "$source/tests/data/golden/verse.txt") \
    >"$scratch/threads.log" 2>&1 || { cat "$scratch/threads.log"; fail "zok-threads ($linkage)"; }
done

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion zok)" = "$(sed -n 's/^#define ZOK_VERSION_STRING "\(.*\)"$/\1/p' "$source/include/zok/zok.h")" ] ||
  fail "pkg-config reports version $(pkg-config --modversion zok)"
# shellcheck disable=SC2046,SC2086
c++ -std=c++20 $flags -o "$scratch/round-trip-pc" "$scratch/examples/round_trip.cpp" \
  $(pkg-config --cflags --libs zok) -Wl,-rpath,"$(pkg-config --variable=libdir zok)" ||
  fail "building with pkg-config"
round_trip "$scratch/round-trip-pc" "pkg-config"

# The installed dictionary, found by its pkg-config variable from a directory that holds none.
dictdir=$(pkg-config --variable=dictdir zok)
[ "$dictdir" -ef "$prefix/share/zok" ] || fail "pkg-config's dictdir is $dictdir"
if [ -e "$dictdir/zok_lz77.mph" ]; then
  empty=$scratch/empty
  mkdir "$empty"
  (cd "$empty" && ZOK_DICT_DIR=$dictdir "$scratch/build-shared/zok-memory" "$text" out.zok &&
    ZOK_DICT_DIR=$dictdir "$scratch/build-shared/zok-memory" out.zok out.txt) ||
    fail "zok-memory with the installed dictionary"
  cmp -s "$text" "$empty/out.txt" || fail "zok-memory did not restore the text"
  echo "zok-memory: the installed dictionary through ZOK_DICT_DIR=\$(pkg-config --variable=dictdir zok)"
fi
