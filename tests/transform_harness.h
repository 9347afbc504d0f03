// In-memory helpers for the transform tests: encode and decode byte strings through the
// library entry points, with the progress lines captured, and a compiled test dictionary.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/options.h"
#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "driver/exit_status.h"
#include "encoder/encoder.h"
#include "test_files.h"

namespace zok::test {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

inline TempFile temp_file_with(const std::string& bytes) {
  TempFile f(std::tmpfile());
  if (!f) throw std::runtime_error("tmpfile failed");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

inline std::string contents_of(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// A lexicon compiled once per test program, in a directory of its own.
class CompiledLexicon {
 public:
  explicit CompiledLexicon(std::filesystem::path lexicon) : lexicon_(std::move(lexicon)) {
    std::filesystem::copy_file(lexicon_, dir_.path() / "zok_lz77.dic");
    core::DictionaryPaths paths;
    paths.directory = dir_.path().string();
    dictionary_ = core::load_or_build(paths, core::Reporter::silent());
    table_.emplace(dictionary_);
  }
  CompiledLexicon(const CompiledLexicon&) = delete;
  CompiledLexicon& operator=(const CompiledLexicon&) = delete;

  const core::Dictionary& dictionary() const { return dictionary_; }
  const core::WordTable& table() const { return *table_; }
  const std::filesystem::path& lexicon() const { return lexicon_; }

 private:
  TempDir dir_;
  std::filesystem::path lexicon_;
  core::Dictionary dictionary_;
  std::optional<core::WordTable> table_;
};

// The fixture lexicon of the tests.
struct TestDictionary {
  static const CompiledLexicon& get() {
    static const CompiledLexicon instance(std::filesystem::path(ZOK_TEST_DATA_DIR) /
                                          "test_lexicon.dic");
    return instance;
  }
};

// The default English lexicon of the repository.
struct DefaultDictionary {
  static const CompiledLexicon& get() {
    static const CompiledLexicon instance(std::filesystem::path(ZOK_SOURCE_DIR) / "zok_lz77.dic");
    return instance;
  }
};

struct Transformed {
  std::string bytes;  // the whole file, header included
  std::string log;    // what the run printed on standard output
};

// Encodes like the program does: header first, then the transform. The fixture lexicon's
// dictionary unless another is given.
inline Transformed encode_bytes(const std::string& input, const core::Options& options,
                                const core::Dictionary* dictionary = nullptr) {
  core::MemorySource in(input.data(), input.size());
  std::string out;
  TempFile log(std::tmpfile());
  std::optional<core::WordLookup> lookup;
  if (options.useDictionary)
    lookup.emplace(dictionary != nullptr ? *dictionary : TestDictionary::get().dictionary());
  {
    core::StringSink sink(out);
    core::encode(in, sink, options, lookup ? &*lookup : nullptr,
                 core::Reporter(log.get(), log.get()));
  }
  return {out, contents_of(log.get())};
}

struct Decoded {
  std::string bytes;
  std::string log;
  int status = 0;       // 0, or the status of the Error that ended the run
  std::string message;  // the Error's message
};

// Decodes a transformed file with the switches of its flags byte, as the program does,
// with the fixture lexicon's word table unless another is given; on `threads` workers
// with segments of `segmentBytes` (0: sized from the input) when threads is above 1.
inline Decoded decode_bytes(const std::string& file, const core::WordTable* table = nullptr,
                            int threads = 1, std::int64_t segmentBytes = 0,
                            core::DecodeResult* stats = nullptr) {
  core::MemorySource in(file.data(), file.size());
  TempFile log(std::tmpfile());
  Decoded result;
  core::StringSink out(result.bytes);
  try {
    const core::HeaderProbe probe = probe_header(in);
    if (!probe.transformed) throw std::runtime_error("not a transformed file");
    core::Options options = core::options_from_flags(probe.flags);
    options.threads = threads;
    options.segmentBytes = segmentBytes;
    const core::DecodeResult run =
        decode(in, out, options,
               options.useDictionary ? (table != nullptr ? table : &TestDictionary::get().table())
                                     : nullptr,
               core::Reporter(log.get(), log.get()));
    if (stats != nullptr) *stats = run;
  } catch (const core::Error& e) {
    result.status = cli::exit_status(e.kind());
    result.message = e.what();
  }
  out.flush();
  result.log = contents_of(log.get());
  return result;
}

}  // namespace zok::test
