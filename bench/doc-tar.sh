#!/usr/bin/env bash
# A tar of a documentation tree with binaries in it: /usr/share/doc as `tar -cf` writes it
# (HTML, plain text, and the compressed changelogs and images between them), archived by
# zokz and by zstd at the same level, the archive restored and compared. Prints a Markdown
# row with the sizes, zokz / zstd, and zokz's members: how many, and how many transformed.
# Usage: bench/doc-tar.sh [-z BUILD_DIR] [-l LEVEL] [-T THREADS] [-k TAR]
#   BUILD_DIR  a build with src/zokz/zokz (build/release)
#   THREADS    zstd's workers for both (4); the bytes are the same for any number
#   TAR        where the tar is made, and kept for the next run ($TMPDIR/usr-share-doc.tar);
#              a tar already there is used as it is
# The dictionary is found as zok finds it (ZOK_DICT_DIR, working directory, installed).
set -euo pipefail
build=build/release level=19 threads=4 tar=${TMPDIR:-/tmp}/usr-share-doc.tar
while getopts z:l:T:k: opt; do
  case $opt in
    z) build=$OPTARG ;;
    l) level=$OPTARG ;;
    T) threads=$OPTARG ;;
    k) tar=$OPTARG ;;
    *) exit 2 ;;
  esac
done
zokz=$build/src/zokz/zokz
[[ -s $tar ]] || tar -C /usr/share -cf "$tar" doc
scratch=$(mktemp -d "${TMPDIR:-/tmp}/doc-tar.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

alone=$(zstd -q -"$level" -T"$threads" -c "$tar" | wc -c)
"$zokz" -q -"$level" -T"$threads" -c "$tar" >"$scratch/a.zst"
"$zokz" -q -d -c "$scratch/a.zst" | cmp -s - "$tar" || { echo "FAIL: the tar did not come back" >&2; exit 1; }
zstd -q -t "$scratch/a.zst"
archive=$(wc -c <"$scratch/a.zst")
members=$("$zokz" -l -v "$scratch/a.zst" | grep -c '^  member ' || true)
transformed=$("$zokz" -l -v "$scratch/a.zst" | grep -c '^  member .* zok' || true)
echo "| tar | bytes | zstd -$level | zokz -$level | zokz / zstd | members | transformed |"
echo "|---|--:|--:|--:|--:|--:|--:|"
awk -v n="$(wc -c <"$tar")" -v a="$alone" -v z="$archive" -v m="$members" -v t="$transformed" \
  'BEGIN { printf "| /usr/share/doc | %d | %d | %d | %.4f | %d | %d |\n", n, a, z, z / a, m, t }'
