#!/usr/bin/env bash
# A program outside the tree on the installed library: installs into a scratch prefix,
# then builds the programs of examples/ as a separate project through find_package(zok),
# once with the shared and once with the static library, and the round trip through
# pkg-config alone (shared, and static through zok-static.pc, which ldd must show free of
# libzok.so); runs each on the fixture lexicon. The round trip goes through an archive too.
# The build is configured for another prefix than the scratch one: the library must name
# and search the scratch prefix's share/zok as its installed directory, also once moved.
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

# zok_DICT_DIR as find_package(zok) sets it for the prefix $1.
cmake_dict_dir() {
  mkdir -p "$scratch/probe"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(probe CXX)' \
    'find_package(zok CONFIG REQUIRED)' 'message(STATUS "dictdir=${zok_DICT_DIR}")' \
    >"$scratch/probe/CMakeLists.txt"
  "$cmake" -S "$scratch/probe" -B "$scratch/probe/build" -DCMAKE_PREFIX_PATH="$1" 2>&1 |
    sed -n 's/^-- dictdir=//p'
  rm -rf "$scratch/probe/build"
}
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
  grep -q '; archive of [0-9]* bytes, transformed$' "$scratch/run.log" ||
    { cat "$scratch/run.log"; fail "$how: no archive of the text"; }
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

# zok-static.pc links libzok.a: the program needs no libzok.so at all.
# shellcheck disable=SC2046,SC2086
c++ -std=c++20 $flags -o "$scratch/round-trip-static" "$scratch/examples/round_trip.cpp" \
  $(pkg-config --cflags --libs zok-static) || fail "building with pkg-config zok-static"
libraries=$(ldd "$scratch/round-trip-static")
! grep -q libzok <<<"$libraries" || fail "pkg-config zok-static links libzok.so: $libraries"
round_trip "$scratch/round-trip-static" "pkg-config zok-static"

# The installed directory as libzok.so names it and searches it, from the prefix it was
# installed to (not the configured one) and after the prefix has moved: pkg-config's
# dictdir and CMake's zok_DICT_DIR name the same directory.
cat >"$scratch/where.cpp" <<'CPP'
#include <zok/zok.h>
#include <cstdio>
int main() {
  std::printf("%s\n", zok::Dictionary::installed_directory().c_str());
  try {
    std::printf("%d words\n", zok::Dictionary::from_search_path().word_count());
  } catch (const zok::Error& e) {
    std::printf("%s\n", e.what());
  }
}
CPP
# shellcheck disable=SC2046,SC2086
c++ -std=c++20 $flags -o "$scratch/where" "$scratch/where.cpp" $(pkg-config --cflags --libs zok) ||
  fail "building where.cpp"
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$configured" != "$prefix" ] || fail "the build is configured for the scratch prefix itself"
where() {
  (cd "$scratch" && env -u ZOK_DICT_DIR LD_LIBRARY_PATH="$1/$libdir" "$scratch/where")
}
cp "$source/tests/data/test_lexicon.dic" "$prefix/share/zok/zok_lz77.dic"
rm -f "$prefix/share/zok/zok_lz77.mph"
for at in "$prefix" "$scratch/moved"; do
  [ "$at" = "$prefix" ] || mv "$prefix" "$at"
  answer=$(where "$at")
  [ "$(head -n 1 <<<"$answer")" = "$at/share/zok" ] ||
    fail "installed_directory() from $at is not $at/share/zok: $answer"
  grep -q '^[1-9][0-9]* words$' <<<"$answer" ||
    fail "from_search_path() did not load $at/share/zok: $answer"
  [ "$(PKG_CONFIG_PATH=$at/$libdir/pkgconfig pkg-config --variable=dictdir zok)" -ef "$at/share/zok" ] ||
    fail "pkg-config's dictdir is not $at/share/zok"
  dir=$(cmake_dict_dir "$at")
  [ "$dir" = "$at/share/zok" ] || fail "zok_DICT_DIR from $at is $dir"
  echo "installed_directory(), dictdir and zok_DICT_DIR: $at/share/zok (configured: $configured)"
done
mv "$scratch/moved" "$prefix"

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
