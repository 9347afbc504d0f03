#!/usr/bin/env bash
# Builds the default lexicon zok_lz77.dic at the repository root from the sources that
# tools/training-corpus.sh installs (their terms: the Data section of README.md): builds
# zok-lexicon and ranks the words for the gain after an LZ77 compressor.
#
#   tools/make-default-lexicon.sh [BUILD_DIR]     (default: build-lexicon/)
#
# The default lexicon is frozen: transformed files do not say which lexicon made them, so
# a lexicon built by a changed mix must ship under another name (see tools/README.md).
#
# The mix: Brown and nlp-corpus (0-89) are edited prose and set the order of the frequent
# words (weight 10); the SCOWL word lists at weight 10 (as much as one occurrence in the
# prose) bring the vocabulary of the long tail; SUBTLEX adds a little spoken English. A
# letter cost of 0.7 lets four-letter words take three-byte codewords (and two-letter
# words two-byte ones), which pays with gzip and zstd alike.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-lexicon}
train=$root/corpus/train

"$root/tools/training-corpus.sh" "$train" >/dev/null
# Configure only a fresh build directory, so that one made earlier keeps its settings.
if [[ ! -f $build/CMakeCache.txt ]]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DZOK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target zok-lexicon -j "$(nproc)" >/dev/null

"$build/tools/zok-lexicon" -o "$root/zok_lz77.dic" -r gain --letter-cost 0.7 \
  -w 10 "$train/brown.txt" "$train/nlp.txt" \
  -w 0.05 -f "$train/subtlex.tsv" \
  -w 10 -f "$train/words.tsv"
# A compiled dictionary of an older lexicon would be loaded instead of the new one.
rm -f "$root/zok_lz77.mph"
