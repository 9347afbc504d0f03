#!/usr/bin/env bash
# Installs and renders the benchmark's evaluation texts under DIR (default corpus/eval,
# git-ignored), in two groups that the benchmark totals apart. None of them is used to
# train the default lexicon.
#
# prose/: texts written in running English sentences
#   licenses-crlf.txt     Debian's /usr/share/common-licenses, with CR LF line ends
#   nlp-heldout.txt       npm nlp-corpus documents 90-99 (training uses 0-89) (MIT)
#   kjv-bible.txt         Debian bible-kjv-text: the King James Bible, as bible-kjv prints it
#   debian-handbook.txt   Debian debian-handbook (en-US), HTML rendered with w3m, without the
#                         navigation lines (GPL-2+ or CC-BY-SA-3.0)
#   jargon.txt            Debian dict-jargon: the Jargon File 4.4.7 (public domain)
#   devils-dictionary.txt Debian dict-devil: Bierce's The Devil's Dictionary (public domain)
#   gnu-standards.txt     Debian gnu-standards: GNU coding standards and maintainers' guide
#                         (GFDL-1.3+, no invariant sections)
#   debian-policy.txt     Debian debian-policy + developers-reference, their text editions
#   kernel-docs.txt       Debian linux-doc: the reStructuredText sources of the kernel's
#                         narrative guides (admin, process, RCU, locking, memory, ...) (GPL-2)
#   fortunes.txt          Debian fortunes + fortunes-min: quotations, jokes, verse (BSD)
# technical/: reference text, most of it indented or tabular
#   foldoc.txt            Debian dict-foldoc: the Free On-line Dictionary of Computing (GFDL)
#   man-pages.txt         Debian manpages + manpages-dev, rendered with man -P cat (ASCII, 80 cols)
#   perl-doc.txt          Debian perl-doc manual pages, rendered the same way
# JOBS (default: the number of CPUs) pages are rendered at a time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/corpus/eval}
npm_dir=$root/corpus/npm

"$root/scripts/install-deps.sh" --no-recommends dict-foldoc man-db groff-base manpages \
  manpages-dev perl-doc base-files bible-kjv bible-kjv-text debian-handbook w3m dict-jargon \
  dict-devil gnu-standards debian-policy developers-reference linux-doc fortunes fortunes-min \
  nodejs npm >/dev/null
if [[ ! -d $npm_dir/node_modules/nlp-corpus ]]; then
  mkdir -p "$npm_dir"
  [[ -f $npm_dir/package.json ]] || echo '{"private":true}' >"$npm_dir/package.json"
  (cd "$npm_dir" && npm install --no-audit --no-fund --silent nlp-corpus@4.4.0)
fi
prose=$out/prose
technical=$out/technical
mkdir -p "$prose" "$technical"

# --- technical ---------------------------------------------------------------------------

zcat /usr/share/dictd/foldoc.dict.dz >"$technical/foldoc.txt"

# Renders every English manual page of the given packages, in name order, one after another.
render_pages() {
  local tmp
  tmp=$(mktemp -d)
  dpkg -L "$@" | grep -E '^/usr/share/man/man[0-9][^/]*/[^/]+\.gz$' | LC_ALL=C sort -u |
    awk -v d="$tmp" '{ printf "%s\t%s/%06d\n", $0, d, NR }' |
    xargs -P "${JOBS:-$(nproc)}" -d '\n' -n 1 sh -c '
      page=${1%%	*}; dest=${1#*	}
      [ -e "$page" ] && MANWIDTH=80 LC_ALL=C man -P cat -l "$page" >"$dest" 2>/dev/null
      exit 0' sh
  find "$tmp" -type f | LC_ALL=C sort | xargs cat
  rm -rf "$tmp"
}
render_pages manpages manpages-dev >"$technical/man-pages.txt"
render_pages perl-doc >"$technical/perl-doc.txt"

# --- prose -------------------------------------------------------------------------------

find /usr/share/common-licenses -maxdepth 1 -type f | LC_ALL=C sort | xargs cat |
  sed 's/$/\r/' >"$prose/licenses-crlf.txt"

node "$root/tools/nlp-corpus-text.js" "$npm_dir/node_modules/nlp-corpus" 90 100 >"$prose/nlp-heldout.txt"

# The whole Bible, Genesis 1:1 to Revelation 22:21: book and chapter headings, numbered
# verses, lines broken at 79 columns.
(cd /tmp && COLUMNS=80 bible -m 8192 gen1:1-rev22:21) >"$prose/kjv-bible.txt"

# The handbook's pages in the order of its table of contents. Every page opens with the
# links to the ebook, the site and the neighbouring pages, and closes with the same links:
# keep what lies between the first "Next" and the last "Prev" item.
handbook=/usr/share/doc/debian-handbook/html/en-US
grep -o 'href="[^"#]*\.html' "$handbook/index.html" | sed 's/^href="//' |
  awk '!seen[$0]++ && $0 != "index.html"' | while read -r page; do
  w3m -dump -cols 80 -O UTF-8 -T text/html "$handbook/$page" | awk '
    { line[NR] = $0 }
    /^  • Next$/ && !first { first = NR }
    /^  • Prev/ { last = NR }
    END { if (!last) last = NR + 1; for (i = first + 1; i < last; i++) print line[i] }'
done >"$prose/debian-handbook.txt"

zcat /usr/share/dictd/jargon.dict.dz >"$prose/jargon.txt"
zcat /usr/share/dictd/devil.dict.dz >"$prose/devils-dictionary.txt"
zcat /usr/share/doc/gnu-standards/standards.text.gz /usr/share/doc/gnu-standards/maintain.text.gz \
  >"$prose/gnu-standards.txt"
zcat /usr/share/doc/debian-policy/policy.txt.gz \
  /usr/share/developers-reference/developers-reference.txt.gz >"$prose/debian-policy.txt"

# The guides that explain in paragraphs; the API, driver, device-tree and ABI trees are
# mostly generated or tabular reference. Only the .rst sources: the .txt files of these
# trees are lists (kernel parameters, device numbers).
kernel=$(ls -d /usr/share/doc/linux-doc-*/Documentation | sort -V | tail -n 1)
(cd "$kernel" &&
  find admin-guide process doc-guide maintainer kernel-hacking dev-tools kbuild RCU locking \
    scheduler timers mm security core-api filesystems block PCI trace power livepatch bpf -type f \( -name '*.rst' -o -name '*.rst.gz' \) |
  LC_ALL=C sort | xargs zcat -f) >"$prose/kernel-docs.txt"

# Every fortune file of the two packages but the pictures, in name order.
dpkg -L fortunes fortunes-min | grep -E '^/usr/share/games/fortunes/[^/]+$' |
  grep -vE '\.(dat|u8)$|/ascii-art$' | LC_ALL=C sort | xargs cat >"$prose/fortunes.txt"

ls -l "$prose" "$technical"
