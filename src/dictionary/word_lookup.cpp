#include "dictionary/word_lookup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/error.h"

namespace zok::core {

WordLookup::WordLookup(const Dictionary& dictionary) : dictionary(dictionary) {
  // Earlier builds kept a repeated lexicon word under its later line, whose code index
  // can lie past the number of words, where a decoder refuses it. Such a file still
  // decodes what it encoded, but is not used to encode more.
  if (dictionary.validated &&
      dictionary.validated->words < static_cast<std::uint32_t>(dictionary.n_strings))
    fail_dictionary(
        "Compiled dictionary built from a lexicon with a repeated word; delete it and compile "
        "the lexicon again.");
}

WordLookup::~WordLookup() = default;

void WordLookup::allocate_sets(int bits) {
  const std::size_t bytes = sizeof(Set) << bits;
  memory.reset(std::calloc(1, bytes + alignof(Set)));
  if (!memory) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(memory.get());
  sets = reinterpret_cast<Set*>((at + alignof(Set) - 1) & ~std::uintptr_t{alignof(Set) - 1});
  setBits = bits;
  misses = 0;
}

void WordLookup::prepare_whole_cache() {
  allocate_sets(kMaxSetBits);
  std::memset(static_cast<void*>(sets), 0, sizeof(Set) << kMaxSetBits);
}

// The entries move to the larger cache, the one used last put in last so that it is
// probed first again.
void WordLookup::grow() {
  const std::unique_ptr<void, FreeMemory> old = std::move(memory);
  const Set* oldSets = sets;
  const std::size_t oldCount = std::size_t{1} << setBits;
  allocate_sets(std::min(setBits + 2, kMaxSetBits));
  constexpr Key kEmpty{};
  for (std::size_t i = 0; i < oldCount; ++i) {
    for (int w = 1; w >= 0; --w) {
      const Entry& entry = oldSets[i].way[w];
      if (entry.key == kEmpty) continue;
      Set& set = sets[set_of(entry.key)];
      set.way[1] = set.way[0];
      set.way[0] = entry;
    }
  }
}

// The first lookup allocates the cache, so that a run that looks nothing up pays nothing;
// words too long for it are walked every time.
template <bool kFoldCase>
WordLookup::Found WordLookup::find_uncached(const std::uint8_t* word, int len) {
  if (len > kCachedLength) return walk<kFoldCase>(word, len);
  allocate_sets(kFirstSetBits);
  return find<kFoldCase>(word, len);
}

template <bool kFoldCase>
WordLookup::Found WordLookup::fill(Set& probed, const Key& key, const std::uint8_t* word, int len) {
  const Found found = walk<kFoldCase>(word, len);
  Set* set = &probed;
  if (setBits < kMaxSetBits && ++misses > (std::uint32_t{1} << setBits)) [[unlikely]] {
    grow();
    set = &sets[set_of(key)];
  }
  set->way[1] = set->way[0];
  set->way[0] = Entry{key, found.code, static_cast<std::uint16_t>(found.length),
                      static_cast<std::uint16_t>(found.codeLength), 0};
  return found;
}

namespace {
// The first record labelled c in the state whose first record is p, or nullptr.
const fsa_record* record_labelled(const fsa_record* p, std::uint8_t c) {
  while (static_cast<std::uint8_t>(p->transition) != c) {
    if (last(p->transition)) return nullptr;
    ++p;
  }
  return p;
}
}  // namespace

// One step per byte: in each state the first record with the byte's label, whose count
// adds to the hash number h. The automaton is never reordered, which changes no result:
// a transposition only ever moves the first record of a label past one of another label,
// so the first record of every label, and with it every walk, stays what it was.
template <bool kFoldCase>
WordLookup::Found WordLookup::walk(const std::uint8_t* word, int len) const {
  if (dictionary.fsa.size() == 0) return {};  // no automaton: no words
  const fsa_record* const r = dictionary.fsa.data();
  std::uint32_t t = r[0].transition;
  std::uint32_t h = 0;
  int b = 0;            // length of the longest beginning found so far
  std::uint32_t g = 0;  // and its hash number
  for (int j = 0; j < len; ++j) {
    const fsa_record* const p =
        record_labelled(r + target(t), kFoldCase ? word[j] | 0x20 : word[j]);
    if (p == nullptr) break;
    t = p->transition;
    h += p->count;
    if (terminal(t)) {
      b = j + 1;
      g = h;
    }
  }
  // The codeword is loaded once, for the beginning that won: each load is a cache miss.
  if (g == 0) return {};
  const std::uint32_t code = dictionary.word_codes[g - 1];
  return {b, code, parse_packed_codeword(code).length};
}

template WordLookup::Found WordLookup::find_uncached<false>(const std::uint8_t*, int);
template WordLookup::Found WordLookup::find_uncached<true>(const std::uint8_t*, int);
template WordLookup::Found WordLookup::fill<false>(Set&, const Key&, const std::uint8_t*, int);
template WordLookup::Found WordLookup::fill<true>(Set&, const Key&, const std::uint8_t*, int);

}  // namespace zok::core
