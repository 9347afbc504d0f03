#include "dictionary/build_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_io.h"
#include "common/error.h"
#include "common/pending_file.h"
#include "dictionary/automaton_builder.h"
#include "dictionary/compiled_layout.h"
#include "dictionary/lexicon_reader.h"
#include "dictionary/perfect_hash.h"

namespace zok::core {
namespace {

constexpr int kBufferSize = 8192;
constexpr const char* kCannotSave =
    "Cannot open file for saving the minimal perfect hashing finite state automaton.";

struct BuiltAutomaton {
  std::vector<fsa_record> fsa;
  std::int32_t n_strings = 0;
  std::int32_t n_chars = 0;
};

BuiltAutomaton build_automaton(const DictionaryPaths& paths) {
  std::FILE* lex_file = open_dict(paths.temporary(), "Cannot open lexicon file.");
  auto builder = std::make_unique<AutomatonBuilder>();
  try {
    builder->make_automat(lex_file);
  } catch (...) {
    std::fclose(lex_file);
    throw;
  }
  std::fclose(lex_file);
  // Removed only on success, when the automaton holds the words; a throw above closes the stream
  // but leaves the temporary file.
  std::remove(paths.temporary().c_str());
  return {restructure_fsa(builder->automaton(), builder->start_state), builder->n_strings,
          builder->n_chars};
}

}  // namespace

Dictionary build_dictionary(const DictionaryPaths& paths, const Reporter& reporter) {
  reporter.info("Building MPH from plain dictionary:\n    sorting words...");
  sort_strings(paths.lexicon(), paths.temporary(), reporter);
  reporter.info("\n    making finite state automaton...");
  BuiltAutomaton automaton = build_automaton(paths);
  reporter.info("\n    making minimal perfect hashing function...");
  make_mph(automaton.fsa);
  reporter.info("\n    setting codes for words...");
  // Reads the lexicon again, not the sorted file, because codes go out in lexicon line order. The
  // counts from make_mph must be in place, as hash number h selects entry h-1.
  CodewordTable codes = set_codes(paths.lexicon(), automaton.fsa, automaton.n_strings);
  // The table keeps one entry per line that received a code.
  codes.word_codes.resize(static_cast<std::size_t>(codes.n_strings), 0);
  return dictionary_of_arrays(std::move(automaton.fsa), std::move(codes.word_codes),
                              codes.n_strings, automaton.n_chars);
}

namespace {

// The file is laid out in memory first, each part at the offset the reader takes it from.
void write_compiled(std::FILE* f, const Dictionary& dictionary) {
  // The layout is sized by word_codes.size(), but a reader sizes the table by the stored
  // n_strings, so the two must be equal. With 2 records and 3 codes, n_strings lies at 20, n_chars
  // at 24, the codes at 28, and the file has 40 bytes.
  const CompiledLayout layout{dictionary.aut_size(),
                              static_cast<std::uint32_t>(dictionary.word_codes.size())};
  std::vector<unsigned char> file(static_cast<std::size_t>(layout.fileSize()));
  const auto put_u32le = [&](std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  const auto put_bytes = [&](std::uint64_t at, const void* data, std::size_t size) {
    // An empty array may have a null data pointer, which memcpy must not get even for size 0.
    if (size != 0) std::memcpy(file.data() + at, data, size);
  };
  put_u32le(CompiledLayout::autSizeAt(), layout.aut_size);
  put_bytes(CompiledLayout::recordsAt(), dictionary.fsa.data(),
            dictionary.fsa.size() * sizeof(fsa_record));
  put_u32le(layout.nStringsAt(), static_cast<std::uint32_t>(dictionary.n_strings));
  put_u32le(layout.nCharsAt(), static_cast<std::uint32_t>(dictionary.n_chars));
  put_bytes(layout.codesAt(), dictionary.word_codes.data(),
            dictionary.word_codes.size() * sizeof(std::uint32_t));
  write_bytes(f, file.data(), file.size());
}

}  // namespace

void make_zok_mph(const DictionaryPaths& paths, const Reporter& reporter) {
  const Dictionary dictionary = build_dictionary(paths, reporter);
  reporter.info("\n    saving FSA-MPH...");
  save_mph(paths.compiled(), dictionary);
  reporter.info("\n    the FSA-MPH is ready to use.\n");
}

void save_mph(const std::string& path, const Dictionary& dictionary) {
  // No name until complete: readers see either no compiled file or a whole one, and a
  // killed build leaves no part of one.
  PendingFile file(AT_FDCWD, path, 0666);
  if (file.fd() < 0) fail_dictionary_file(kCannotSave, path, file.failure());
  const int fd = ::dup(file.fd());
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int failure = errno;
    if (fd >= 0) ::close(fd);
    fail_dictionary_file(kCannotSave, path, failure);
  }
  if (std::setvbuf(f, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(f);
    fail_dictionary("Cannot set input buffer.");
  }
  int failure = 0;
  try {
    write_compiled(f, dictionary);
    if (std::fflush(f) != 0 || ::fsync(fd) != 0) failure = errno;
  } catch (const Error& error) {
    failure = error.errnum() != 0 ? error.errnum() : EIO;
  }
  if (std::fclose(f) != 0 && failure == 0) failure = errno;
  if (failure == 0) failure = file.publish(Replace::Never);
  // A compiled file that appeared meanwhile, written by a run that took no build lock, is
  // never replaced: files may be encoded with it already. It is the dictionary now.
  if (failure != 0 && failure != EEXIST) fail_dictionary_file(kCannotSave, path, failure);
}

}  // namespace zok::core
