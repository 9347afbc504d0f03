// The forward and inverse transform: round trips in every option combination, exact bytes
// of small files, EOL streams checked decision by decision, and corrupt input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/byte_source.h"
#include "common/byte_tables.h"
#include "dictionary/code_numbering.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"
#include "sample_inputs.h"
#include "transform_harness.h"

namespace zok::core {
namespace {

using test::all_byte_values;
using test::bytes;
using test::decode_bytes;
using test::Decoded;
using test::encode_bytes;
using test::generated_text;
using test::Input;
using test::read_file;
using test::repeat;
using test::Transformed;
using test::write_file;

// Runs byte strings through the encoder and decoder in memory and compares the files and texts
// that come out, byte by byte. Most cases are tables of named inputs; encode_bytes is given the
// options, while decode_bytes learns them from the flags byte in the file. Expected files are put
// together from a header constant, a body and, where needed, an EOL stream with its trailer or the
// guard trailer alone. A trailer is the bitwise complement of the stream length, low byte first,
// which is why u32le is often given values such as ~5u. The last test checks the file input on its
// own.
std::string u32le(std::uint32_t v) {
  return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// Where two byte strings first differ, instead of printing megabytes.
::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, i stops at the shorter length and that side prints no
  // bytes: "abc" against "ab" gives offset 2, with 63 on the left and nothing on the right.
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  auto around = [i](const std::string& s) {
    std::string hex;
    // Two hex digits, a space and the terminating zero.
    char buf[4];
    for (std::size_t k = i; k < s.size() && k < i + 12; ++k) {
      // Without the cast a negative char would be widened to int and 0xFF would print as FFFFFFFF,
      // cut off by the buffer.
      std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(s[k]));
      hex += buf;
    }
    return hex;
  };
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << actual.size() << ", first difference at " << i
         << ": expected " << around(expected) << "| actual " << around(actual);
}

// ---------------------------------------------------------------------------------------
// Round trips

struct Mode {
  // Names the switches that are off, with an underscore between them because test names allow no
  // dash: "t_e" has tryShorter and useEOLcoding off.
  const char* name;
  Options options;
};
// Short names in test listings instead of the bytes of the struct.
void PrintTo(const Mode& mode, std::ostream* os) {
  *os << mode.name;
}

// The thread count and segment size keep the defaults of Options.
Options make_options(bool dictionary, bool eol, bool shorter) {
  Options o;
  o.useDictionary = dictionary;
  o.useEOLcoding = eol;
  o.tryShorter = shorter;
  return o;
}

// Six of the eight combinations: tryShorter is switched off only where the dictionary is on, since
// it decides whether a dictionary word may stand for the start of a longer one.
const Mode kModes[] = {
    {"d_e", make_options(false, false, true)}, {"d", make_options(false, true, true)},
    {"e", make_options(true, false, true)},    {"default", make_options(true, true, true)},
    {"t", make_options(true, true, false)},    {"t_e", make_options(true, false, false)},
};

// The committed texts of the tests: a licence of some 35 KB, verse and generated prose.
std::string committed_texts(bool crlf) {
  const std::filesystem::path data = ZOK_TEST_DATA_DIR;
  const std::string text = read_file(data / "golden/prose.txt") +
                           read_file(data / "golden/verse.txt") +
                           read_file(data / "decode-ok/source.txt");
  return crlf ? test::with_crlf(text) : text;
}

// Joins LF text, 20000 binary bytes, the rest of the text with CR LF, 3000 more binary bytes and a
// last line, so that one file changes both its kind of content and its line ends. The prose must
// have at least 8000 bytes, because substr throws when it starts past the end.
std::string text_and_binary() {
  const std::string text = read_file(std::filesystem::path(ZOK_TEST_DATA_DIR) / "golden/prose.txt");
  const std::string program = test::program_like_bytes();
  return text.substr(0, 8000) + program.substr(1000, 20000) + test::with_crlf(text.substr(8000)) +
         program.substr(50000, 3000) + "The end.\n";
}

// Holds the makers and not the contents, so the data files are read only when a test calls make.
const std::vector<Input> kInputs = [] {
  std::vector<Input> inputs = test::sample_inputs();
  inputs.insert(inputs.end(), {
                                  {"committed_texts", [] { return committed_texts(false); }},
                                  {"committed_texts_crlf", [] { return committed_texts(true); }},
                                  {"program_like_bytes", test::program_like_bytes},
                                  {"text_and_binary", text_and_binary},
                              });
  return inputs;
}();

// One test for each pair of option set and input.
class RoundTrip : public ::testing::TestWithParam<std::tuple<Mode, Input>> {};

TEST_P(RoundTrip, DecodesToTheInput) {
  const auto& [mode, input] = GetParam();
  const std::string original = input.make();
  // read_file gives an empty string when a file cannot be opened, and an empty input would pass
  // the round trip without testing anything. Only the input named "empty" may be empty.
  ASSERT_TRUE(!original.empty() || std::string(input.name) == "empty") << "no test data";
  const Transformed encoded = encode_bytes(original, mode.options);
  // Stops here on a shorter file, because the checks below index the flags byte.
  ASSERT_GE(encoded.bytes.size(), 4u);
  EXPECT_EQ(encoded.bytes.substr(0, 3), "ZOK");
  // The flags byte starts as 0xFF and loses 0x40 without the dictionary and 0x20 without EOL
  // coding, so with both off it is 0x9F. tryShorter leaves no mark: the decoder does not need to
  // know how a word was chosen.
  EXPECT_EQ(
      static_cast<unsigned char>(encoded.bytes[3]),
      0xFF & ~(mode.options.useDictionary ? 0 : 0x40) & ~(mode.options.useEOLcoding ? 0 : 0x20));
  // The mode is not passed on, so this also shows that the flags byte alone is enough to undo the
  // transform.
  const Decoded decoded = decode_bytes(encoded.bytes);
  ASSERT_EQ(decoded.status, 0) << decoded.message;
  EXPECT_TRUE(same_bytes(original, decoded.bytes));
  EXPECT_EQ(decoded.log.find("error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AllModes, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kInputs)),
                         [](const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
                           // Gives names such as "default__crlf", which can be used in a test
                           // filter.
                           return std::string(std::get<0>(info.param).name) + "__" +
                                  std::get<1>(info.param).name;
                         });

TEST(RoundTripLarge, EolStreamLongerThanItsFirstBuffer) {
  const std::string original = generated_text(120000);
  const Transformed encoded = encode_bytes(original, make_options(false, true, true));
  const std::string& f = encoded.bytes;
  // The last four bytes hold ~N, so inverting them gives the stream length: FA FF FF FF reads as
  // 0xFFFFFFFA and gives 5.
  const std::uint32_t N = ~static_cast<std::uint32_t>(
      load_u32le(reinterpret_cast<const unsigned char*>(f.data() + f.size() - 4)));
  // Keeps the test honest: with a shorter stream it would still pass but no longer reach the
  // length it is meant for.
  EXPECT_GT(N, 10240u);
  EXPECT_NE(encoded.log.find("EOL stream=" + std::to_string(N) + " bytes\n"), std::string::npos);
  const Decoded decoded = decode_bytes(f);
  ASSERT_EQ(decoded.status, 0) << decoded.message;
  EXPECT_TRUE(same_bytes(original, decoded.bytes));
}

// Files over 16 MiB: a body whose last four bytes pass the reader's trailer test although
// the last byte is below 255 still gets the guard trailer.
TEST(RoundTripLarge, GuardTrailerWhenTheBodyEndLooksLikeATrailer) {
  // Read as a trailer, the last four bytes are 0xFEFFFFFF, whose complement is 0x01000000, or
  // 16777216. The body has 16777220 bytes, so a stream of that length would fit in the file and
  // the decoder could not tell the difference.
  const std::string original = std::string(1 << 24, 'x') + "\xff\xff\xff\xfe";
  const Transformed encoded = encode_bytes(original, make_options(false, false, true));
  // Four bytes of header and four of guard; the body itself is copied unchanged.
  ASSERT_EQ(encoded.bytes.size(), original.size() + 8);
  EXPECT_EQ(encoded.bytes.substr(encoded.bytes.size() - 8), "\xff\xff\xff\xfe\xff\xff\xff\xff");
  const Decoded decoded = decode_bytes(encoded.bytes);
  ASSERT_EQ(decoded.status, 0) << decoded.message;
  EXPECT_TRUE(same_bytes(original, decoded.bytes));
}

// ---------------------------------------------------------------------------------------
// Exact bytes

const std::string kPlain = "ZOK\x9F";   // -d -e
// 0xBF is 0xFF without 0x40 and 0xDF is 0xFF without 0x20; each header names the switch that is
// off.
const std::string kNoDict = "ZOK\xBF";  // -d
const std::string kNoEol = "ZOK\xDF";   // -e
// The complement of a stream length of 0. It ends the file with a trailer that claims no stream,
// so the body's own last bytes are not taken for one.
const std::string kGuard = u32le(0xFFFFFFFF);

// Takes the bytes from the library's own numbering, so the expected files below hold for whatever
// codeword an index has. The length is passed explicitly because a codeword has no terminator.
std::string codeword(int index) {
  const t_code code = code_index_to_bytes(index);
  return std::string(reinterpret_cast<const char*>(code.bytes), codeword_length(code));
}
// Code indexes are lexicon lines minus one; these lines of the fixture are plain words.
const std::string kYou = codeword(0);
const std::string kThe = codeword(2);
const std::string kA = codeword(5);
const std::string kThere = codeword(41);

// Used in both directions: encoding the input must give the expected file, header and guard
// included, and decoding must give the input back.
struct ExactCase {
  const char* name;
  std::string input;
  Options options;
  std::string expected;
};

// In the expected bytes 0x07 escapes, 0x08 flips the expected case of one letter, 0x0b starts
// upper case and 0x0c ends it inside a word, and 0x06 says that no space precedes a codeword. So
// "THEyou" becomes 0b 06, the word, 0c 06, the word. Literals are split after an escape wherever
// the next letter is a hex digit.
std::vector<ExactCase> exact_cases() {
  // With dictionary and EOL coding off, only case changes and escapes alter the bytes.
  const Options plain = make_options(false, false, true);
  const Options dict = make_options(true, false, true);
  // With tryShorter off a word is replaced only as a whole: "thereafter" stays as it is, while the
  // options above turn it into the codeword of "there" followed by "after".
  const Options exact = make_options(true, false, false);
  // After a full stop a capital is expected, so in "Hello. World is big. the end" it is "the" that
  // gets 0x08 and "World" that gets nothing. A codeword carries one space before it: " the" is the
  // codeword alone, "the" needs 0x06, and of the two spaces in "the  you" one stays in the body.
  return {
      {"empty_default", "", Options{}, "ZOK\xFF"},
      {"empty_plain", "", plain, kPlain},
      {"escape",
       "a\x07"
       "b",
       plain,
       kPlain + "a\x07\x07"
                "b"},
      {"escape_last", "a\x07", plain, kPlain + "a\x07\x07"},
      {"escape_12", "x\x0c", plain, kPlain + "x\x07\x0c"},
      {"first_upper", "Hello World", plain, kPlain + "\x08hello \x08world"},
      {"upper_word", "ABC", plain,
       kPlain + "\x0b"
                "abc"},
      {"upper_then_lower", "ABCdef", plain,
       kPlain + "\x0b"
                "abc\x0c"
                "def"},
      {"upper_two_then_lower", "ABc", plain,
       kPlain + "\x0b"
                "ab\x0c"
                "c"},
      {"camel", "camelCase", plain,
       kPlain + "camel\x08"
                "case"},
      {"first_upper_pairs", "AbCd", plain,
       kPlain + "\x08"
                "ab\x08"
                "cd"},
      {"single_capital", "A", plain,
       kPlain + "\x08"
                "a"},
      {"sentence_case_swap", "Hello. World is big. the end", plain,
       kPlain + "\x08hello. world is big. \x08the end"},
      {"eg", "e.g. x", plain, kPlain + "e.\x08g. \x08x"},
      {"upper_1023_cd", std::string(1023, 'B') + "cd", plain,
       kPlain + "\x0b" + std::string(1023, 'b') +
           "\x0c"
           "cd"},
      // After a cut the upper-case letters go on as a piece of their own, ended as any.
      {"upper_run_cut_then_lower", std::string(1030, 'X') + "def", plain,
       kPlain + "\x0b" + std::string(1023, 'x') + "\x0b" + std::string(7, 'x') +
           "\x0c"
           "def"},
      {"run_2500", std::string(2500, 'q'), plain, kPlain + std::string(2500, 'q')},
      {"two_spaces", "a  b", plain, kPlain + "a  b"},
      {"trailing_space", "a ", plain, kPlain + "a "},
      {"line_ends_literal_without_eol", "a\r\nb\nc\rd", plain, kPlain + "a\r\nb\nc\rd"},
      {"body_ends_in_255", "a\xff", plain, kPlain + "a\xff" + kGuard},
      {"body_ends_below_255", "a\xfe", plain, kPlain + "a\xfe"},
      {"escaped_255_opens_stretch", "1\xff", dict, kNoEol + "1\x07\xff" + kGuard},
      {"byte_151_literal", "\x97", dict, kNoEol + "\x97"},
      {"byte_150_escaped", std::string(40, '1') + "\x96", dict,
       kNoEol + std::string(40, '1') + "\x07\x96"},
      {"byte_150_plain", "\x96", plain, kPlain + "\x96"},
      {"escape_opens_stretch", "\x05\x06\x07\x08\x0b\x0c", plain,
       kPlain + "\x07\x05\x06\x07\x08\x0b\x0c"},
      {"escapes_outnumbered", std::string(40, 'w') + " \x05\x06", plain,
       kPlain + std::string(40, 'w') + " \x07\x05\x07\x06"},
      {"stretch_continues_and_ends",
       "\x01"
       "123456789\x07"
       "abcdefghij#",
       dict,
       kNoEol + "\x07\x01"
                "123456789\x07"
                "abcdefghij\x07#"},
      {"binary_byte_after_text_no_stretch", std::string(100, '1') + "\x80#", dict,
       kNoEol + std::string(100, '1') + "\x07\x80\x07#"},
      // Dictionary words: a space of the text is implied by the codeword.
      {"word_at_start", "the", dict, kNoEol + "\x06" + kThe},
      {"word_after_space", " the", dict, kNoEol + kThe},
      {"capital_word", "The", dict, kNoEol + "\x08\x06" + kThe},
      {"upper_word_dict", "THE", dict, kNoEol + "\x0b\x06" + kThe},
      {"one_space_between", "the you", dict, kNoEol + "\x06" + kThe + kYou},
      {"two_spaces_between", "the  you", dict, kNoEol + "\x06" + kThe + " " + kYou},
      {"comma_between", "the, you", dict, kNoEol + "\x06" + kThe + "," + kYou},
      {"upper_then_lower_dict", "THEyou", dict, kNoEol + "\x0b\x06" + kThe + "\x0c\x06" + kYou},
      {"prefix_and_rest", "thereafter", dict, kNoEol + "\x06" + kThere + "after"},
      {"prefix_off", "thereafter", exact, kNoEol + "thereafter"},
      {"missing_word_capital", "the Qqq", exact, kNoEol + "\x06" + kThe + " \x08qqq"},
      {"piece_after_cut_gets_nospace", std::string(1023, 'q') + "a", exact,
       kNoEol + std::string(1023, 'q') + "\x06" + kA},
  };
}

TEST(ExactBytes, SmallInputs) {
  for (const ExactCase& c : exact_cases()) {
    // Puts the case name into every failure message of this round; the checks do not abort, so the
    // later cases still run.
    SCOPED_TRACE(c.name);
    const Transformed encoded = encode_bytes(c.input, c.options);
    EXPECT_TRUE(same_bytes(c.expected, encoded.bytes));
    const Decoded decoded = decode_bytes(encoded.bytes);
    EXPECT_EQ(decoded.status, 0) << decoded.message;
    EXPECT_TRUE(same_bytes(c.input, decoded.bytes));
  }
}

TEST(ExactBytes, EmptyInputMessages) {
  const Transformed encoded = encode_bytes("", Options{});
  // The bin count starts at 32 even with no input, and the 4 bytes written are the header. That
  // head start lets a binary byte near the beginning open a raw stretch before much text has been
  // counted.
  EXPECT_EQ(encoded.log,
            "Encoding file (0 bytes)\n"
            "bin=32 nobin=0\n"
            "Encoding finished (0->4 bytes)\n");
  const Decoded decoded = decode_bytes(encoded.bytes);
  EXPECT_EQ(decoded.log, "Decoding file (4 bytes)\nDecoding finished (4->0 bytes)\n");
  EXPECT_EQ(decoded.bytes, "");
}

TEST(ExactBytes, ProgressLines) {
  // The first byte opens a raw stretch that lasts to the end: 4 header bytes, one escape and the 5
  // input bytes make 10. The line feed is copied inside the stretch, so there is no EOL stream
  // although EOL coding is on.
  const Transformed stretch = encode_bytes("\x01xyz\n", make_options(true, true, true));
  EXPECT_EQ(stretch.log,
            "Encoding file (5 bytes)\n"
            "switch c=\\x01 (1)\n"  // the byte shown as text, never raw
            "bin=33 nobin=4\n"
            "Encoding finished (5->10 bytes)\n");

  // The 16 bytes are 4 of header, 3 of body, 5 of stream and 4 of trailer.
  const Transformed lines = encode_bytes("a\nb", make_options(false, true, true));
  EXPECT_EQ(lines.log,
            "Encoding file (3 bytes)\n"
            "bin=32 nobin=3\n"
            "Encoding finished (3->16 bytes), EOL stream=5 bytes\n");
  EXPECT_EQ(decode_bytes(lines.bytes).log,
            "Decoding file (16 bytes), EOL stream=5 bytes\n"
            "Decoding finished (16->3 bytes)\n");

  // The encoder's line counts header and body, 6 bytes, and leaves out the guard. The decoder
  // counts the whole file, so it says 10 for the same data.
  const Transformed guarded = encode_bytes("a\xff", make_options(false, false, true));
  EXPECT_EQ(guarded.log,
            "Encoding file (2 bytes)\n"
            "bin=32 nobin=2\n"
            "Encoding finished (2->6 bytes)\n");
  // The guard is read as a trailer of length 0, so the line names an EOL stream even though the
  // flags have EOL coding off.
  EXPECT_EQ(decode_bytes(guarded.bytes).log,
            "Decoding file (10 bytes), EOL stream=0 bytes\n"
            "Decoding finished (10->2 bytes)\n");
}

// For files written by hand, which are only decoded.
struct DecodeCase {
  const char* name;
  std::string file;
  std::string expected;
};

TEST(ExactBytes, ReaderTokens) {
  // Covers tokens the encoder cases do not show, such as 0x05 for CR LF. It also shows how long a
  // case mark lasts: a digit or a line end uses up 0x08, while 0x0b runs on through a codeword and
  // the letters after it until a comma or space. The byte A is a letter without the dictionary and
  // a codeword with it.
  const std::vector<DecodeCase> cases = {
      {"crlf_token",
       kPlain + "a\x05"
                "b",
       "a\r\nb"},
      {"crlf_token_spends_capital",
       kPlain + "\x08\x05"
                "a",
       "\r\na"},
      {"crlf_token_with_eol_flag",
       kNoDict + "a\x05"
                 "b",
       "a\r\nb"},
      {"capital_then_digit",
       kPlain + "\x08"
                "1a",
       "1a"},
      {"upper_letters_then_comma",
       kPlain + "\x0b"
                "abc,d",
       "ABC,d"},
      {"bit_7_ignored", std::string("ZOK\x1F") + "abc", "abc"},
      {"capital_letter_literal_without_dictionary", kPlain + "A", "A"},
      {"capital_letter_is_codeword", kNoEol + "A", " know"},
      {"upper_nospace_word_then_letters", kNoEol + "\x0b\x06" + kThe + "re,x", "THERE,x"},
      {"upper_word_then_spaced_word", kNoEol + "\x0b" + kThe + kYou, " THE you"},
      {"guard_trailer_with_eol_flag", kNoDict + "a b\xff" + kGuard, "a b\xff"},
      {"no_trailer_with_eol_flag", kNoDict + "a b", "a b"},
      {"empty_body_before_stream", kNoDict + bytes({0x00, 0xBF, 0xFF, 0xFF, 0xFE}) + u32le(~5u),
       ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = decode_bytes(c.file);
    EXPECT_EQ(decoded.status, 0) << decoded.message;
    EXPECT_TRUE(same_bytes(c.expected, decoded.bytes));
  }
}

// ---------------------------------------------------------------------------------------
// EOL streams, decision by decision

struct EolDecision {
  // Length of the line so far, counting the candidate itself: in "a b" the space has L = 2. A CR
  // LF that is coded counts as one, and so does a lone CR, which starts no new line.
  std::int64_t L;
  // The byte before the candidate; right after a raw stretch it is 7 in the cases below, not the
  // last byte of the stretch.
  int prev;
  int next;  // -1: end of input
  // 1 if the space in the body stands for a line end, 0 if it is a space of the text.
  int bit;
  bool resetBefore = false;  // the model starts afresh here (after a raw stretch)
};

// The stream the given decisions make from fresh counts; the first line end is
// followed by the line-end type.
std::string expected_stream(const std::vector<EolDecision>& decisions, bool crlf) {
  // Uses the same model and range coder as the library, so the comparison checks which decisions
  // the encoder makes, in which order and with which context. The coder's own arithmetic is pinned
  // by the literal bytes in VectorsOfTheFirstLineEnd.
  EolModel model;
  model.InitOrder1();
  RangeEncoder coder;
  coder.startEncoding();
  bool typeCoded = false;
  for (const EolDecision& d : decisions) {
    // Clears the counts only: the coder runs on, and typeCoded keeps its value, so the line-end
    // type is written once per file and not again after a stretch.
    if (d.resetBefore) model.InitOrder1();
    model.encode(coder, EolModel::eolContext(d.L, d.prev, d.next), d.bit);
    if (d.bit == 1 && !typeCoded) {
      // The type costs one evenly split bit, 0 for CR LF and 1 for LF, and must follow directly on
      // the first decision that is 1, because the decoder needs it to write that line end.
      coder.encodeHalf(crlf ? 0 : 1);
      typeCoded = true;
    }
  }
  // Has to come before data and size are read, since it writes out what the coder still holds.
  coder.finishEncoding();
  const std::string stream(reinterpret_cast<const char*>(coder.data()), coder.size());
  return stream + u32le(~coder.size());
}

struct EolCase {
  const char* name;
  std::string input;
  // The bytes between header and stream, with each coded line end replaced by one space.
  std::string body;
  // One entry for each space or coded line end outside raw stretches, in input order.
  std::vector<EolDecision> decisions;
  // The type of the first coded line end, which settles the type for the whole file.
  bool crlf;
};

std::vector<EolCase> eol_cases() {
  // The first line end decides what later ones mean. After CR LF, a bare LF stays in the body as
  // it is; after LF, the CR of a CR LF stays and only its LF becomes a space. The band_edges case
  // puts spaces at L = 4 and 5 and at 79 and 80, so a limit moved by one changes the stream.
  return {
      {"lf", "a\nb", "a b", {{2, 'a', 'b', 1}}, false},
      {"crlf", "a\r\nb", "a b", {{2, 'a', 'b', 1}}, true},
      // Under CR LF a bare LF stays in the body and still starts a line.
      {"crlf_then_lf",
       "a\r\nb\nccc d\r\ne",
       "a b\nccc d e",
       {{2, 'a', 'b', 1}, {4, 'c', 'd', 0}, {6, 'd', 'e', 1}},
       true},
      // Under LF the CR stays in the body, counts one, and its LF is coded after it.
      {"lf_then_crlf",
       "a\nb\r\nccc d",
       "a b\r ccc d",
       {{2, 'a', 'b', 1}, {3, '\r', 'c', 1}, {4, 'c', 'd', 0}},
       false},
      {"lone_cr", "a\rb c\nd", "a\rb c d", {{4, 'b', 'c', 0}, {6, 'c', 'd', 1}}, false},
      {"ends_in_space",
       "a b\nc ",
       "a b c ",
       {{2, 'a', 'b', 0}, {4, 'b', 'c', 1}, {2, 'c', -1, 0}},
       false},
      {"ends_in_lf", "a b\n", "a b ", {{2, 'a', 'b', 0}, {4, 'b', -1, 1}}, false},
      {"ends_in_crlf", "a\r\n", "a ", {{2, 'a', -1, 1}}, true},
      {"two_spaces",
       "a  b\nc",
       "a  b c",
       {{2, 'a', ' ', 0}, {3, ' ', 'b', 0}, {5, 'b', 'c', 1}},
       false},
      {"band_edges",
       "aaa b\naaaa b\n" + std::string(78, 'a') + " b\n" + std::string(79, 'a') + " b",
       "aaa b aaaa b " + std::string(78, 'a') + " b " + std::string(79, 'a') + " b",
       {{4, 'a', 'b', 0},
        {6, 'b', 'a', 1},
        {5, 'a', 'b', 0},
        {7, 'b', 'a', 1},
        {79, 'a', 'b', 0},
        {81, 'b', 'a', 1},
        {80, 'a', 'b', 0}},
       false},
      // The raw stretch counts toward the line length but gives no decisions, and the
      // model starts afresh after it: the third decision shares the first one's context.
      {"reset_after_stretch",
       "xxxxxxxxxx, a\n\x07"
       "bbbbbbbbbb a\nz",
       "xxxxxxxxxx, a \x07\x07"
       "bbbbbbbbbb a z",
       {{12, ',', 'a', 0}, {14, 'a', 7, 1}, {12, 7, 'a', 0, true}, {14, 'a', 'z', 1}},
       false},
      // Line ends inside a stretch are copied and are no candidates.
      {"line_ends_inside_stretch",
       "ab\n\x07"
       "\r\n \n\x01"
       "cdefghijkl m\nn",
       "ab \x07\x07\r\n \n\x01"
       "cdefghijkl m n",
       {{3, 'b', 7, 1}, {17, 7, 'm', 0, true}, {19, 'm', 'n', 1}},
       false},
  };
}

TEST(EolStream, DecisionsOfSmallInputs) {
  for (const EolCase& c : eol_cases()) {
    SCOPED_TRACE(c.name);
    const Transformed encoded = encode_bytes(c.input, make_options(false, true, true));
    // Compares the complete file, so a stray byte between body and stream also shows.
    EXPECT_TRUE(same_bytes(kNoDict + c.body + expected_stream(c.decisions, c.crlf), encoded.bytes));
    const Decoded decoded = decode_bytes(encoded.bytes);
    EXPECT_EQ(decoded.status, 0) << decoded.message;
    EXPECT_TRUE(same_bytes(c.input, decoded.bytes));
  }
}

TEST(EolStream, VectorsOfTheFirstLineEnd) {
  // Both files encode the same decision and differ only in the type bit, which changes the second
  // and fifth bytes of the stream. The trailer is ~5 in both.
  EXPECT_EQ(encode_bytes("a\nb", make_options(false, true, true)).bytes,
            kNoDict + "a b" + bytes({0x00, 0xBF, 0xFF, 0xFF, 0xFE, 0xFA, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(encode_bytes("a\r\nb", make_options(false, true, true)).bytes,
            kNoDict + "a b" + bytes({0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFA, 0xFF, 0xFF, 0xFF}));
}

TEST(EolStream, ResetAfterStretchChangesTheStream) {
  // Guards the test above: without the reset the same decisions give other bytes.
  std::vector<EolDecision> decisions = {
      {12, ',', 'a', 0}, {14, 'a', 7, 1}, {12, 7, 'a', 0, true}, {14, 'a', 'z', 1}};
  const std::string withReset = expected_stream(decisions, false);
  // The third decision is now coded with counts that the first one has already changed, so its
  // probability differs and so do the bytes.
  decisions[2].resetBefore = false;
  EXPECT_NE(withReset, expected_stream(decisions, false));
}

TEST(EolStream, SpacesOnlyGiveNoStream) {
  for (const char* input : {"a b c", "a  b ", " "}) {
    const Transformed encoded = encode_bytes(input, make_options(false, true, true));
    // Without a coded line end the stream would hold nothing but zeros, so stream and trailer are
    // both left out. The file then ends below 255 and the decoder takes the spaces as they are.
    EXPECT_EQ(encoded.bytes, kNoDict + input);
    EXPECT_EQ(decode_bytes(encoded.bytes).bytes, input);
  }
}

// ---------------------------------------------------------------------------------------
// Corrupt input

struct CorruptCase {
  const char* name;
  std::string file;
  // In these cases 1 is for a stream that is too short and 2 for a damaged body, header or trailer
  // position.
  int status;
  std::optional<std::string> output;  // what was written before the corruption was found
};

// Keeps header, body and the first five stream bytes of a good file and writes a trailer that
// matches the cut. The layout is valid and the decoder can start, so the fault appears only when
// it asks for more.
std::string stream_cut_to_five_bytes() {
  const Transformed good = encode_bytes(generated_text(400), make_options(false, true, true));
  const std::string& f = good.bytes;
  const std::uint32_t N =
      ~load_u32le(reinterpret_cast<const unsigned char*>(f.data() + f.size() - 4));
  // Five bytes must be clearly too few for the decisions in the body, or the cut file might still
  // decode.
  EXPECT_GT(N, 20u);
  // N and the four trailer bytes are taken off the end, so this part still includes the header.
  const std::string body = f.substr(0, f.size() - 4 - N);
  return body + f.substr(body.size(), 5) + u32le(~5u);
}

std::vector<CorruptCase> corrupt_cases() {
  // Valid indexes run from 0 to 3999, so this is the first one past the table.
  const std::string pastEnd = codeword(4000);  // the fixture has 4,000 words
  const std::string prefix = bytes({kFirstPrefixByte});
  // The overlap case has 10 bytes with the trailer at 6, so a stream of 3 would start at 3, inside
  // the header. In the next case the trailer is at 4 and a stream of 7 would start at -3. The cut
  // stream has no fixed output, because how far decoding gets depends on the coded decisions.
  return {
      {"stream_of_two_bytes", kNoDict + "a b" + bytes({0x00, 0xBF}) + u32le(~2u), 1, ""},
      {"stream_of_four_bytes", kNoDict + "a b" + bytes({0, 0xBF, 0xFF, 0xFF}) + u32le(~4u), 1, ""},
      {"stream_runs_out", stream_cut_to_five_bytes(), 1, std::nullopt},
      {"escape_without_byte", kPlain + "ab\x07", 2, "ab"},
      {"prefix_byte_last", kNoEol + "1" + prefix, 2, "1"},
      {"two_prefix_bytes_last", kNoEol + "1" + prefix + prefix, 2, "1"},
      {"third_byte_is_prefix", kNoEol + "1" + prefix + prefix + prefix, 2, "1"},
      {"index_past_the_table", kNoEol + "12" + pastEnd, 2, "12"},
      {"stream_overlaps_header", kPlain + "ab" + u32le(~3u), 2, ""},
      {"stream_starts_before_file", kPlain + u32le(~7u), 2, ""},
      {"magic_alone", "ZOK", 2, ""},
  };
}

TEST(Corrupt, InputsReportedAsCorrupted) {
  for (const CorruptCase& c : corrupt_cases()) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = decode_bytes(c.file);
    EXPECT_EQ(decoded.status, c.status);
    EXPECT_EQ(decoded.message, "File is corrupted!");
    // Text decoded before the fault is kept and compared, so the error must come neither early nor
    // after extra bytes.
    if (c.output) {
      EXPECT_EQ(decoded.bytes, *c.output);
    }
  }
}

// The range decoder starts before the progress line: a stream too short to start on
// prints no "Decoding file" line.
TEST(Corrupt, ShortStreamPrintsNoProgressLine) {
  const Decoded decoded = decode_bytes(kNoDict + "a b" + bytes({0x00, 0xBF, 0xFF}) + u32le(~3u));
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.message, "File is corrupted!");
  EXPECT_EQ(decoded.log, "");
}

TEST(Corrupt, ThirdPrefixBytePrintsError) {
  const std::string prefix = bytes({kFirstPrefixByte});
  const Decoded decoded = decode_bytes(kNoEol + prefix + prefix + prefix);
  EXPECT_EQ(decoded.status, 2);
  // The decoder prints this line in addition to raising the error, and the search allows for other
  // lines in the log.
  EXPECT_NE(decoded.log.find("error\n"), std::string::npos);
}

// A file that says it was written with the dictionary cannot be restored without one: a
// library caller that gives no word table gets an error, never a different text.
TEST(Corrupt, DictionaryFileWithoutWordTableIsRefused) {
  const std::string text = "The cat sat on the mat.\n";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string file = encode_bytes(text, mode.options).bytes;
    MemorySource in(file.data(), file.size());
    std::string restored;
    StringSink out(restored);
    const Options flags = options_from_flags(probe_header(in).flags);
    try {
      decode(in, out, flags, nullptr, Reporter::silent());
      out.flush();
      EXPECT_FALSE(mode.options.useDictionary);
      EXPECT_EQ(restored, text);
    } catch (const Error& e) {
      EXPECT_TRUE(mode.options.useDictionary);
      EXPECT_STREQ(e.what(), "The file was encoded with a dictionary, and none was given.");
      EXPECT_EQ(cli::exit_status(e.kind()), cli::kExitFailure);
      EXPECT_EQ(restored, "");
    }
  }
}

// A damaged stream or body that the format cannot detect must still decode to something,
// or be refused, without crashing or reading outside its buffers.
TEST(Corrupt, DamagedFilesNeverCrash) {
  const std::string original = generated_text(300) + "\x01\x02 binary \x80\x90 more. text\n";
  for (const Mode& mode : kModes) {
    const std::string good = encode_bytes(original, mode.options).bytes;
    // A fixed seed, set again for each mode, makes a reported round repeatable.
    std::uint32_t x = 7;
    for (int round = 0; round < 60; ++round) {
      std::string damaged = good;
      // One to four bits are damaged, depending on the round.
      for (int k = 0; k < 1 + round % 4; ++k) {
        x = x * 1664525u + 1013904223u;
        // Positions start at 4, so the magic and flags survive and the damage always reaches the
        // decoder proper.
        const std::size_t pos = 4 + (x >> 8) % (damaged.size() - 4);
        // Flipping a bit with exclusive or always changes the byte, which writing a random value
        // would not.
        damaged[pos] = static_cast<char>(damaged[pos] ^ (1 << ((x >> 3) % 8)));
      }
      const Decoded decoded = decode_bytes(damaged);
      // The text is not compared, because damage can turn one valid body into another. Only the
      // kind of result is fixed.
      EXPECT_TRUE(decoded.status == 0 || decoded.message == "File is corrupted!")
          << mode.name << " round " << round << ": " << decoded.message;
    }
  }
}

// The offset of a file input is where reading has got to, which the command line's
// progress line shows: asking for the size must not move it, and reading goes on right.
TEST(FileInput, SizeLeavesTheOffsetWhereReadingLeftIt) {
  const test::TempDir dir;
  std::string bytes(600 * 1024, '\0');
  // Bytes 256 apart always differ here, since i * 7 comes round to the same value while i / 251
  // has grown by 1 or 2. A block read twice or skipped would therefore show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  write_file(dir.path() / "in", bytes);
  const int fd = ::open((dir.path() / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileSource source(fd);
  std::string read(1000, '\0');
  ASSERT_TRUE(source.read(read.data(), read.size()));
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  // Only above 0 and not exactly 1000, because the source may read ahead of what was asked for.
  EXPECT_GT(offset, 0);
  EXPECT_EQ(source.size(), static_cast<std::int64_t>(bytes.size()));
  // If size had left the descriptor elsewhere, for example at the end after a seek, this would
  // differ.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), offset);
  // Reading on must join without a gap to the first 1000 bytes, and after the last byte get
  // reports the end as -1.
  std::string rest(bytes.size() - read.size(), '\0');
  ASSERT_TRUE(source.read(rest.data(), rest.size()));
  EXPECT_TRUE(read + rest == bytes);
  EXPECT_EQ(source.get(), -1);
  ::close(fd);
}

}  // namespace
}  // namespace zok::core
