#!/usr/bin/env bash
# Runs the shell examples of README.md as a reader would, so that they cannot go stale.
#
# Which blocks run: every fenced block tagged sh (```sh). A block that cannot run here
# (it builds the project, installs packages, runs for long) has the line
#   <!-- not run: REASON -->
# directly above its fence; blocks with another tag or none (usage synopses, output) are
# not examples.
#
# What a block prints: a fenced block with the line
#   <!-- output of the example above -->
# directly above its fence is what the run block before it prints, standard output and
# standard error together, exactly.
#
# How they run: zok is installed with `cmake --install` into a scratch prefix, and the
# examples run in order in one scratch working directory, each block in a shell of its
# own, with the prefix's bin/ first on PATH, HOME a scratch home and every /usr/local in
# the text replaced by the prefix. The working directory holds book.txt, manuals/*.txt
# and spoken.tsv; the home holds docs/ with a few .txt files. Each complete command (as
# bash -n reads it) must succeed: a failing command fails its block, and a failing block
# fails the test.
#
# The examples' c++ builds with COMPILER_FLAGS, the sanitizer flags the library was built
# with, as a sanitized libzok.a needs.
#
# Usage: readme_examples_test.sh CMAKE BUILD_DIR SOURCE_DIR [COMPILER_FLAGS]
set -uo pipefail
cmake=$1 build=$2 source=$3 flags=${4:-}
readme=$source/README.md

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zok-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix work=$scratch/work home=$scratch/home

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; echo "FAIL: cmake --install"; exit 1; }

# The files the examples name: texts from base-files, which every Debian system has.
licences=/usr/share/common-licenses
mkdir -p "$work/manuals" "$home/docs/notes"
cp "$licences/GPL-3" "$work/book.txt"
cp "$licences/Apache-2.0" "$work/manuals/intro.txt"
cp "$licences/GPL-2" "$work/manuals/usage.txt"
printf 'the\t500\nyou\t300\nokay\t40\nyeah\t35\n' >"$work/spoken.tsv"
cp "$licences/LGPL-2.1" "$home/docs/lgpl.txt"
cp "$licences/MPL-2.0" "$home/docs/notes/mpl.txt"
cp "$licences/Artistic" "$home/docs/notes/artistic.txt"
# A program on the library, for the build lines of the Library section.
cp "$source/examples/round_trip.cpp" "$work/app.cpp"
cp "$source/examples/file_bytes.h" "$work/"
pkgconfig=$(dirname "$(find "$prefix" -name zok.pc | head -n 1)")
# c++ with the library's sanitizer flags, first on PATH after the prefix's bin/.
tools=$scratch/tools
mkdir -p "$tools"
printf '#!/bin/sh\nexec %s "$@" %s\n' "$(command -v c++)" "$flags" >"$tools/c++"
chmod +x "$tools/c++"

# Prints the blocks as records: "run LINE", "skip LINE REASON" or "output LINE", then the
# block's lines (for run and output), then a line "\x01" that ends the record.
extract() {
  awk '
    /^<!-- not run: .* -->$/ { reason = $0; sub(/^<!-- not run: /, "", reason); sub(/ -->$/, "", reason)
                               marked = NR; next }
    /^<!-- output of the example above -->$/ { output = NR; next }
    marked && marked == NR - 1 && !/^```sh$/ { printf "stray %d\n\001\n", marked }
    output && output == NR - 1 && (!/^```/ || /^```sh$/) { printf "stray %d\n\001\n", output }
    !inside && /^```/ {
      if (output && output == NR - 1 && $0 != "```sh") { printf "output %d\n", NR; inside = 3; next }
      if ($0 == "```sh") {
        if (marked && marked == NR - 1) printf "skip %d %s\n", NR, reason; else printf "run %d\n", NR
        inside = 1; running = !marked || marked != NR - 1
      } else inside = 2
      next
    }
    inside && /^```$/ { if (inside == 1 || inside == 3) printf "\001\n"; inside = 0; next }
    inside == 1 && running || inside == 3 { print }
  ' "$readme"
}

# Runs a block command by command in the working directory, its output to $output;
# returns 1 at the first command that fails, after printing it.
output=$scratch/output
run_block() {
  local chunk="" line
  cd "$work" || return 1
  while IFS= read -r line <&3 || [[ -n $line ]]; do
    chunk+="${line//\/usr\/local/$prefix}"$'\n'
    [[ $line == *\\ ]] && continue
    [[ -z $(bash -n <<<"$chunk" 2>&1) ]] || continue
    eval "$chunk" </dev/null >>"$output" 2>&1 || {
      local status=$?
      printf 'this command failed with status %d:\n%s' "$status" "$chunk"
      return 1
    }
    chunk=""
  done 3<"$1"
  [[ -z $chunk ]] || { printf 'incomplete command at the end:\n%s' "$chunk"; return 1; }
}

failed=0 ran=0 last=""  # last: the run block that an output block shows, when it passed
while IFS= read -r header; do
  read -r kind line reason <<<"$header"
  block=$scratch/block.sh
  : >"$block"
  while IFS= read -r text && [[ $text != $'\001' ]]; do printf '%s\n' "$text" >>"$block"; done
  case $kind in
    stray)
      echo "FAIL README.md:$line: a marker that is not directly above a block it can mark"
      failed=1 ;;
    skip) echo "not run README.md:$line ($reason)"; last="" ;;
    run)
      ran=$((ran + 1))
      : >"$output"
      if (unset ZOK_DICT_DIR; export HOME=$home PATH=$prefix/bin:$tools:$PATH PKG_CONFIG_PATH=$pkgconfig
          run_block "$block") >"$scratch/block.log" 2>&1; then
        echo "ok README.md:$line"
        last=$line
      else
        echo "FAIL README.md:$line"
        sed 's/^/    /' "$output" "$scratch/block.log"
        failed=1 last=""
      fi ;;
    output)
      if [[ -z $last ]]; then
        echo "FAIL README.md:$line: output of no example that ran and passed"
        failed=1
      elif diff -u --label "README.md:$line" --label "output of README.md:$last" "$block" "$output" \
          >"$scratch/diff.log"; then
        echo "ok README.md:$line (the output of README.md:$last)"
      else
        echo "FAIL README.md:$line: not what README.md:$last prints"
        sed 's/^/    /' "$scratch/diff.log"
        failed=1
      fi
      last="" ;;
  esac
done < <(extract)

((ran > 0)) || { echo "FAIL: no \`\`\`sh block found in $readme"; failed=1; }
exit "$failed"
