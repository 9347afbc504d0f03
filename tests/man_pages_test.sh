#!/usr/bin/env bash
# The manual pages must render cleanly: groff and man print warnings but still exit 0, so
# any output on standard error counts as a failure. Also checks that each page has the
# sections a reader looks for first and a NAME line that whatis/apropos can index.
# With --options, checks instead that every option the program's --help lists is described
# in its page, so that a new option cannot go undocumented.
# Usage: man_pages_test.sh PAGE...
#        man_pages_test.sh --options PROGRAM PAGE
set -uo pipefail

if [ "${1:-}" = --options ]; then
  program=$2 page=$3
  rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null) || { echo "FAIL: man -l $page"; exit 1; }
  options=$("$program" --help | grep -E '^[[:space:]]+-' |
    grep -oE -- '(^|[[:space:](])--?[a-zA-Z][a-zA-Z-]*' | grep -oE -- '--?[a-zA-Z-]+' | sort -u)
  [ -n "$options" ] || { echo "FAIL: $program --help lists no options"; exit 1; }
  missing=0
  for option in $options; do
    grep -qE -- "(^|[^a-zA-Z-])$option([^a-zA-Z-]|\$)" <<<"$rendered" ||
      { echo "FAIL: $page does not describe $option"; missing=1; }
  done
  [ "$missing" -eq 0 ] && echo "$page describes every option of $program --help"
  exit "$missing"
fi

for tool in groff man lexgrog; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh"; exit 1; }
done

errors_file=$(mktemp)
trap 'rm -f "$errors_file"' EXIT
failed=0
fail() {
  echo "FAIL $page: $*"
  failed=1
}

for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff exited with an error"
  [ -z "$warnings" ] || fail "groff warnings:"$'\n'"$warnings"

  rendered=$(LC_ALL=C MANWIDTH=80 man --warnings=w -l "$page" 2>"$errors_file")
  status=$?
  errors=$(<"$errors_file")
  [ "$status" -eq 0 ] || fail "man -l exited with status $status"
  [ -z "$errors" ] || fail "man -l warnings:"$'\n'"$errors"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" <<<"$rendered" || fail "no $section section"
  done

  lexgrog "$page" >/dev/null 2>&1 || fail "lexgrog cannot parse the NAME section"
done

[ "$failed" -eq 0 ] && echo "all pages render without warnings"
exit "$failed"
