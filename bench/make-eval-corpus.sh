#!/usr/bin/env bash
# Installs and renders the benchmark's evaluation texts under DIR (default corpus/eval,
# git-ignored). None of them is used to train the default lexicon.
#   foldoc.txt         Debian dict-foldoc: the Free On-line Dictionary of Computing (GFDL)
#   man-pages.txt      Debian manpages + manpages-dev, rendered with man -P cat (ASCII, 80 cols)
#   perl-doc.txt       Debian perl-doc manual pages, rendered the same way
#   licenses-crlf.txt  Debian's /usr/share/common-licenses, with CR LF line ends
#   nlp-heldout.txt    npm nlp-corpus documents 90-99 (training uses 0-89)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/corpus/eval}
npm_dir=$root/corpus/npm

need_debs=()
for pkg in dict-foldoc man-db groff-base manpages manpages-dev perl-doc base-files; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need_debs+=("$pkg")
done
if ((${#need_debs[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_debs[@]}" >/dev/null
fi
if [[ ! -d $npm_dir/node_modules/nlp-corpus ]]; then
  mkdir -p "$npm_dir"
  [[ -f $npm_dir/package.json ]] || echo '{"private":true}' >"$npm_dir/package.json"
  (cd "$npm_dir" && npm install --no-audit --no-fund --silent nlp-corpus@4.4.0)
fi
mkdir -p "$out"

zcat /usr/share/dictd/foldoc.dict.dz >"$out/foldoc.txt"

# Renders every English manual page of the given packages, in name order, one after another.
render_pages() {
  local tmp
  tmp=$(mktemp -d)
  dpkg -L "$@" | grep -E '^/usr/share/man/man[0-9][^/]*/[^/]+\.gz$' | LC_ALL=C sort -u |
    awk -v d="$tmp" '{ printf "%s\t%s/%06d\n", $0, d, NR }' |
    xargs -P "$(nproc)" -d '\n' -n 1 sh -c '
      page=${1%%	*}; dest=${1#*	}
      [ -e "$page" ] && MANWIDTH=80 LC_ALL=C man -P cat -l "$page" >"$dest" 2>/dev/null
      exit 0' sh
  find "$tmp" -type f | LC_ALL=C sort | xargs cat
  rm -rf "$tmp"
}
render_pages manpages manpages-dev >"$out/man-pages.txt"
render_pages perl-doc >"$out/perl-doc.txt"

find /usr/share/common-licenses -maxdepth 1 -type f | LC_ALL=C sort | xargs cat |
  sed 's/$/\r/' >"$out/licenses-crlf.txt"

node -e '
  const dir = process.argv[1];
  const parts = [];
  for (let i = 90; i < 100; i++) parts.push(require(`${dir}/builds/doc-${i}.json`).join("\n"));
  process.stdout.write(parts.join("\n") + "\n");
' "$npm_dir/node_modules/nlp-corpus" >"$out/nlp-heldout.txt"

ls -l "$out"
