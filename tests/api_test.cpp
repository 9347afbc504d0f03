// The public library's contract beyond the bytes: the ways to load a dictionary, the forms
// of input and output, the error codes, the progress text, and that it prints nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zok/zok.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "golden_inputs.h"
#include "input_in_pieces.h"
#include "test_files.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

EncodeOptions with_fixture() {
  EncodeOptions options;
  options.dictionary = &fixture();
  return options;
}

DecodeOptions back_with_fixture() {
  DecodeOptions options;
  options.dictionary = &fixture();
  return options;
}

// Over 256 KiB, so that the stream forms hand their output on in several blocks, with line
// breaks for the EOL stream and words of the fixture lexicon.
const std::string& big_text() {
  static const std::string text = [] {
    const std::string prose = read_file(kGoldenDir / "prose.txt");
    std::string out;
    while (out.size() < 600 * 1024) out += prose;
    return out;
  }();
  return text;
}

// A read-only stream buffer that cannot seek and gives at most `chunk` bytes at a time, as
// a pipe does.
class PipeBuffer : public std::streambuf {
 public:
  PipeBuffer(const std::string& data, std::size_t chunk) : data_(data), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    if (pos_ >= data_.size()) return traits_type::eof();
    char* begin = const_cast<char*>(data_.data()) + pos_;
    const std::size_t n = std::min(chunk_, data_.size() - pos_);
    setg(begin, begin, begin + n);
    pos_ += n;
    return traits_type::to_int_type(*begin);
  }

 private:
  const std::string& data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// An output stream buffer that refuses every byte, as a full disk does.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// A read callback over a string that gives a different small amount each time.
ReadFn reader_of(const std::string& data) {
  return test::reader_in_pieces(data, {1, 1001, 2001, 3001, 4001, 5001, 6001});
}

// The transform of one direction through every form of input and output the library has.
template <class Options>
std::vector<std::pair<const char*, std::string>> every_form(const std::string& input,
                                                            const Options& options) {
  std::vector<std::pair<const char*, std::string>> outputs;
  outputs.push_back({"string returned", [&] {
                       if constexpr (std::is_same_v<Options, EncodeOptions>) {
                         return encode(input, options);
                       } else {
                         return decode(input, options);
                       }
                     }()});
  auto run = [&](auto&& in, auto&& out) {
    if constexpr (std::is_same_v<Options, EncodeOptions>) {
      encode(in, out, options);
    } else {
      decode(in, out, options);
    }
  };
  {
    const std::vector<std::uint8_t> in(input.begin(), input.end());
    std::vector<std::uint8_t> out = {'x', 'y'};  // appended to
    run(std::span<const std::uint8_t>(in), out);
    outputs.push_back({"byte vector", std::string(out.begin() + 2, out.end())});
  }
  {
    std::istringstream in("prefix" + input);
    in.seekg(6);  // the input starts where the stream stands
    std::ostringstream out;
    run(in, out);
    outputs.push_back({"seekable istream", out.str()});
  }
  {
    PipeBuffer pipe(input, 4096);
    std::istream in(&pipe);
    std::ostringstream out;
    run(in, out);
    outputs.push_back({"istream that cannot seek", out.str()});
  }
  {
    std::string out;
    run(reader_of(input), [&out](const char* data, std::size_t size) { out.append(data, size); });
    outputs.push_back({"callbacks", out});
  }
  return outputs;
}

TEST(ApiForms, EveryFormOfInputAndOutputGivesTheSameBytes) {
  const std::string encoded = encode(big_text(), with_fixture());
  ASSERT_LT(encoded.size(), big_text().size());
  for (const auto& [form, bytes] : every_form(big_text(), with_fixture()))
    EXPECT_TRUE(bytes == encoded) << "encode, " << form;
  for (const auto& [form, bytes] : every_form(encoded, back_with_fixture()))
    EXPECT_TRUE(bytes == big_text()) << "decode, " << form;
}

// Split over threads or not, every form writes the same bytes and progress text.
TEST(ApiForms, ThreadsWriteTheSameBytes) {
  std::string serialText;
  EncodeOptions serial = with_fixture();
  serial.progress = [&serialText](std::string_view text) { serialText += text; };
  const std::string encoded = encode(big_text(), serial);
  for (const int threads : {2, 4, 0, -1}) {
    EncodeOptions options = with_fixture();
    options.threads = threads;
    for (const auto& [form, bytes] : every_form(big_text(), options))
      EXPECT_TRUE(bytes == encoded) << form << ", threads " << threads;
    std::string text;
    options.progress = [&text](std::string_view piece) { text += piece; };
    encode(big_text(), options);
    EXPECT_EQ(text, serialText) << "threads " << threads;
  }
}

// Decoded on threads or not, every form restores the text with the same progress text, and
// a damaged file gives the same bytes or the same refusal.
std::string decoded_or_refusal(const std::string& file, const DecodeOptions& options) {
  try {
    return decode(file, options);
  } catch (const Error& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(ApiForms, ThreadsRestoreTheSameText) {
  const std::string encoded = encode(big_text(), with_fixture());
  std::string serialText;
  DecodeOptions serial = back_with_fixture();
  serial.progress = [&serialText](std::string_view text) { serialText += text; };
  ASSERT_TRUE(decode(encoded, serial) == big_text());
  std::vector<std::string> damaged;
  for (const std::size_t at : {encoded.size() / 5, encoded.size() / 2, encoded.size() - 9}) {
    damaged.push_back(encoded.substr(0, at));
    damaged.push_back(encoded);
    for (std::size_t i = at; i < at + 8; ++i) damaged.back()[i] = '\xFF';
  }
  for (const int threads : {2, 4, 0, -1}) {
    DecodeOptions options = back_with_fixture();
    options.threads = threads;
    for (const auto& [form, bytes] : every_form(encoded, options))
      EXPECT_TRUE(bytes == big_text()) << form << ", threads " << threads;
    std::string text;
    options.progress = [&text](std::string_view piece) { text += piece; };
    decode(encoded, options);
    EXPECT_EQ(text, serialText) << "threads " << threads;
    options.progress = nullptr;
    for (const std::string& file : damaged) {
      EXPECT_TRUE(decoded_or_refusal(file, options) ==
                  decoded_or_refusal(file, back_with_fixture()))
          << "threads " << threads << ", " << file.size() << " bytes";
    }
  }
}

TEST(ApiForms, StatsCountTheBytesOfTheCall) {
  std::string out = "kept";
  const Stats encoded = encode(big_text(), out, with_fixture());
  EXPECT_EQ(out.substr(0, 4), "kept");
  EXPECT_EQ(encoded.inputSize, big_text().size());
  EXPECT_EQ(encoded.outputSize, out.size() - 4);
  // The trailer is the complement of the EOL stream's length.
  EXPECT_EQ(encoded.eolStreamSize, ~u32_at(out, out.size() - 4));
  std::string back;
  const Stats decoded = decode(std::string_view(out).substr(4), back, back_with_fixture());
  EXPECT_EQ(decoded.inputSize, encoded.outputSize);
  EXPECT_EQ(decoded.outputSize, big_text().size());
  EXPECT_EQ(decoded.eolStreamSize, encoded.eolStreamSize);
}

TEST(ApiForms, FailingStreamsAndCallbacks) {
  FullBuffer full;
  std::ostream out(&full);
  std::istringstream in(big_text());
  try {
    encode(in, out, with_fixture());
    ADD_FAILURE() << "a full output stream went unnoticed";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WriteFailed);
  }
  // An input stream that has failed before the call is no empty input, in either
  // direction: a file that did not open, and one read to its end already.
  const auto failed_inputs = [] {
    std::vector<std::pair<const char*, std::unique_ptr<std::istream>>> inputs;
    inputs.emplace_back("file that did not open",
                        std::make_unique<std::ifstream>("/nonexistent/zok-input"));
    auto done = std::make_unique<std::istringstream>("read already");
    done->ignore(100);
    inputs.emplace_back("stream at its end", std::move(done));
    return inputs;
  };
  for (const bool encoding : {true, false}) {
    for (auto& [what, input] : failed_inputs()) {
      SCOPED_TRACE(std::string(encoding ? "encode, " : "decode, ") + what);
      std::ostringstream out;
      try {
        if (encoding) {
          encode(*input, out, with_fixture());
        } else {
          decode(*input, out, back_with_fixture());
        }
        ADD_FAILURE() << "wrote " << out.str().size() << " bytes";
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::ReadFailed);
      }
    }
  }
  // The caller's own exception passes through as it is.
  struct Stop {};
  EXPECT_THROW(encode(reader_of(big_text()), [](const char*, std::size_t) { throw Stop(); }), Stop);
  EXPECT_THROW(
      encode(big_text(), EncodeOptions{.progress = [](std::string_view) { throw Stop(); }}), Stop);
}

// A committed transformed file, damaged or not, and what decoding it must throw.
struct Refusal {
  const char* name;
  std::function<std::string()> file;
  bool withDictionary;
  ErrorCode code;
  const char* message;  // nullptr: any
};

TEST(ApiErrors, DecodeRefusesWithACodeAndTheCommandLinesMessage) {
  const std::string def = read_file(kDecodeOkDir / "default.zok");
  ASSERT_FALSE(def.empty());
  std::vector<Refusal> refusals = {
      {"text", [] { return std::string("plain text"); }, true, ErrorCode::NotTransformed, nullptr},
      {"newer_version", [] { return std::string("ZOK\xfe body"); }, true, ErrorCode::NewerVersion,
       "File encoded by a newer ZOK version!"},
      {"no_dictionary", [&] { return def; }, false, ErrorCode::DictionaryRequired, nullptr},
  };
  // Every committed damaged file, with the code that the command line's status stands for.
  const std::vector<DamagedFile> damaged = damaged_files();
  for (const DamagedFile& file : damaged) {
    refusals.push_back({file.name.c_str(), [&file] { return file.bytes; }, true,
                        file.status == 2 ? ErrorCode::CorruptInput : ErrorCode::EolStreamEnded,
                        file.message.c_str()});
  }
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    DecodeOptions options;
    options.dictionary = refusal.withDictionary ? &fixture() : nullptr;
    try {
      decode(refusal.file(), options);
      ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), refusal.code) << e.what();
      if (refusal.message != nullptr) {
        EXPECT_STREQ(e.what(), refusal.message);
      }
    }
  }
}

ErrorCode load_failure(const std::function<void()>& load) {
  try {
    load();
  } catch (const Error& e) {
    return e.code();
  }
  return ErrorCode{};
}

TEST(ApiDictionary, EveryWayToLoadGivesTheSameDictionary) {
  TempDir dir;
  fs::copy_file(kTestLexicon, dir.path() / "zok_lz77.dic");
  std::string firstLoad;
  const auto log_to = [](std::string& log) {
    return [&log](std::string_view text) { log.append(text); };
  };
  const Dictionary built = Dictionary::from_directory(dir.path().string(), log_to(firstLoad));
  EXPECT_EQ(firstLoad, kBuildLines);
  std::string secondLoad;
  const Dictionary loaded = Dictionary::from_directory(dir.path().string(), log_to(secondLoad));
  EXPECT_EQ(secondLoad, "");
  // A compiled file under another name, elsewhere.
  fs::rename(dir.path() / "zok_lz77.mph", dir.path() / "english.mph");
  const Dictionary file = Dictionary::from_compiled_file((dir.path() / "english.mph").string());
  std::string fromBytes;
  const Dictionary bytes = Dictionary::from_lexicon(read_file(kTestLexicon), log_to(fromBytes));
  EXPECT_EQ(fromBytes, kBuildLines);

  const std::string expected = encode(big_text(), with_fixture());
  for (const Dictionary* dictionary : {&built, &loaded, &file, &bytes}) {
    EXPECT_EQ(dictionary->word_count(), 4000);
    EncodeOptions options;
    options.dictionary = dictionary;
    EXPECT_TRUE(encode(big_text(), options) == expected);
  }
}

TEST(ApiDictionary, LoadFailuresAreDictionaryErrors) {
  TempDir dir;
  write_file(dir.path() / "garbage.mph", "not a dictionary");
  EXPECT_EQ(load_failure([&] { Dictionary::from_directory(dir.path().string()); }),
            ErrorCode::DictionaryFailed);
  EXPECT_EQ(load_failure([&] { Dictionary::from_compiled_file((dir.path() / "none").string()); }),
            ErrorCode::DictionaryFailed);
  EXPECT_EQ(
      load_failure([&] { Dictionary::from_compiled_file((dir.path() / "garbage.mph").string()); }),
      ErrorCode::DictionaryFailed);
  EXPECT_TRUE(fs::exists(dir.path() / "garbage.mph"));
}

// The scratch directory of a build from memory goes away, whether the build succeeds or not.
TEST(ApiDictionary, BuildsFromMemoryLeaveNothingInTmpdir) {
  TempDir tmp;
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  Dictionary::from_lexicon("the\nof\nand\n");
  const ErrorCode tooLong = load_failure([] { Dictionary::from_lexicon(std::string(400, 'x')); });
  if (saved != nullptr) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(tooLong, ErrorCode::DictionaryFailed);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// With no progress callback the library writes nothing on standard output or error.
TEST(ApiOutput, PrintsNothingOfItsOwn) {
  TempDir dir;
  const fs::path captured = dir.path() / "captured";
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = ::dup(1);
  const int err = ::dup(2);
  ::dup2(file, 1);
  ::dup2(file, 2);
  {
    fs::copy_file(kTestLexicon, dir.path() / "zok_lz77.dic");
    const Dictionary dictionary = Dictionary::from_directory(dir.path().string());
    EncodeOptions options;
    options.dictionary = &dictionary;
    const std::string encoded = encode(big_text() + "\x01\x02\x03 binary", options);
    DecodeOptions back;
    back.dictionary = &dictionary;
    decode(encoded, back);
    EXPECT_THROW(decode("ZOK", back), Error);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::close(out);
  ::close(err);
  ::close(file);
  EXPECT_EQ(read_file(captured), "");
}

// The header's release macros name the library it is used with.
TEST(ApiVersion, HeaderMacrosNameTheLibrarysRelease) {
  EXPECT_STREQ(version(), ZOK_VERSION_STRING);
  const std::string numbers = std::to_string(ZOK_VERSION_MAJOR) + "." +
                              std::to_string(ZOK_VERSION_MINOR) + "." +
                              std::to_string(ZOK_VERSION_PATCH);
  EXPECT_EQ(numbers, ZOK_VERSION_STRING);
  EXPECT_EQ(ZOK_VERSION_NUMBER,
            ZOK_VERSION_MAJOR * 10000 + ZOK_VERSION_MINOR * 100 + ZOK_VERSION_PATCH);
}

// Options grow only at their end: callers that set the first fields by position, as well as
// those that name them, keep compiling and get what they asked for.
TEST(ApiVersion, OptionsSetByPositionOrByNameAgree) {
  const std::string text = read_file(kGoldenDir / "prose.txt");
  EncodeOptions byName;
  byName.dictionary = &fixture();
  byName.useEOLcoding = false;
  const EncodeOptions byPosition{&fixture(), false, true, {}};
  EXPECT_EQ(encode(text, byPosition), encode(text, byName));
  EXPECT_NE(encode(text, byPosition), encode(text, with_fixture()));
  const DecodeOptions back{&fixture(), {}};
  EXPECT_EQ(decode(encode(text, byPosition), back), text);
}

}  // namespace
}  // namespace zok::test
