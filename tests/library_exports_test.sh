#!/usr/bin/env bash
# libzok.so exports the names of namespace zok::v1 and nothing else: every other exported
# name would become part of libzok.so.1's ABI, which later releases must keep.
# Usage: library_exports_test.sh LIBZOK_SO
set -uo pipefail
library=$1

fail() { echo "FAIL: $*"; exit 1; }
command -v nm >/dev/null && command -v c++filt >/dev/null || fail "nm and c++filt are needed"

names=$(nm -D --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | c++filt) ||
  fail "nm cannot read $library"
others=$(grep -Ev '^((typeinfo|typeinfo name|vtable) for )?zok::v1::' <<<"$names")
[[ -z $others ]] || fail "$library exports names outside zok::v1:
$others"
for name in 'zok::v1::version()' 'zok::v1::encode(' 'zok::v1::decode(' \
    'zok::v1::Dictionary::from_directory(' 'typeinfo for zok::v1::Error'; do
  grep -qF "$name" <<<"$names" || fail "$library does not export $name"
done
echo "$library exports $(wc -l <<<"$names") names, all of zok::v1"
