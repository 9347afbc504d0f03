#include "container/container.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/error.h"

namespace zok::core {
namespace {

std::string le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// The flags byte here is itself 255, so a file with an empty body ends in 255 without having a
// trailer. The header_alone and empty_body cases cover this.
const std::string kHeader = std::string("ZOK") + static_cast<char>(0xFF);

// Where the reader puts the end of the body and the stream, for files cut to show each
// rule of the trailer test, or "corrupt" where it must refuse the file.
TEST(Container, LocateBodyReadsTheTrailerTest) {
  // The body ends at the file size minus 4 minus the stream length. In stream_of_5 the file has 4
  // + 2 + 5 + 4 = 15 bytes and the trailer 0xFFFFFFFA means 5, so the body ends at 6. In the last
  // case the trailer means 6, which gives 13 - 4 - 6 = 3, inside the header, and the file is
  // refused.
  const struct {
    const char* name;
    std::string file;
    bool corrupt;
    BodyBounds bounds;
  } cases[] = {
      {"magic_alone", "ZOK", true, {}},
      {"header_alone", kHeader, false, {4, 4, false, 0}},
      {"body_last_byte_below_255", kHeader + "abc\xfe", false, {8, 8, false, 0}},
      {"guard_trailer", kHeader + "ab\xff" + le32(0xFFFFFFFF), false, {11, 7, true, 0}},
      {"stream_of_5",
       kHeader + "ab" + std::string(5, '\0') + le32(0xFFFFFFFA),
       false,
       {15, 6, true, 5}},
      {"stream_reaching_the_header",
       kHeader + std::string(5, '\0') + le32(0xFFFFFFFA),
       false,
       {13, 4, true, 5}},
      {"stream_overlapping_the_header",
       kHeader + std::string(5, '\0') + le32(0xFFFFFFF9),
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource input(c.file.data(), c.file.size());
    if (c.corrupt) {
      EXPECT_THROW(locate_body(input), Error);
      continue;
    }
    const BodyBounds got = locate_body(input);
    EXPECT_EQ(got.fileSize, c.bounds.fileSize);
    EXPECT_EQ(got.bodyEnd, c.bounds.bodyEnd);
    EXPECT_EQ(got.hasTrailer, c.bounds.hasTrailer);
    EXPECT_EQ(got.streamLength, c.bounds.streamLength);
  }
}

// A body writer reduced to what the end of the file asks of it.
struct TailWriter {
  std::vector<std::uint8_t> bytes;
  std::int64_t written() const { return static_cast<std::int64_t>(bytes.size()); }
  // The last four bytes as a little-endian number, the newest in the top byte. With fewer than
  // four bytes the low part stays zero: 01 02 gives 0x02010000. An empty writer gives 0, so
  // lastByte() is 0 too.
  std::uint32_t lastFour() const {
    std::uint32_t tail = 0;
    for (std::size_t i = bytes.size() >= 4 ? bytes.size() - 4 : 0; i < bytes.size(); ++i)
      tail = tail >> 8 | std::uint32_t{bytes[i]} << 24;
    return tail;
  }
  int lastByte() const { return static_cast<int>(lastFour() >> 24); }
  void putBlock(const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  }
  void putU32le(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
};

// The header is included in the bytes, so written() counts from the start of the file, as the
// offsets from locate_body do.
TailWriter writer_with(const std::string& file) {
  return TailWriter{std::vector<std::uint8_t>(file.begin(), file.end())};
}

// The guard goes after a body ending in 255 even where the reader would not take the
// body's end for a trailer, and after no other short body.
TEST(Container, GuardTrailerAfterABodyEndingIn255) {
  // In the third case the last four bytes read as 0xFF010101, a stream of 16,711,422 bytes that
  // cannot fit. In the fourth they read as an empty stream, and without the guard the reader would
  // drop these four body bytes as a trailer.
  const struct {
    const char* name;
    std::string file;
    bool guard;
  } cases[] = {
      {"empty_body", kHeader, false},
      {"last_byte_below_255", kHeader + "ab\xfe", false},
      {"last_byte_255_test_fails", kHeader + "\x01\x01\x01\xff", true},
      {"last_bytes_pass_the_test", kHeader + "\xff\xff\xff\xff", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TailWriter out = writer_with(c.file);
    write_guard_trailer_if_needed(out);
    EXPECT_EQ(out.written() - static_cast<std::int64_t>(c.file.size()), c.guard ? 4 : 0);
    if (!c.guard) continue;
    const std::string file(out.bytes.begin(), out.bytes.end());
    MemorySource input(file.data(), file.size());
    const BodyBounds bounds = locate_body(input);
    EXPECT_EQ(bounds.bodyEnd, static_cast<std::int64_t>(c.file.size()));
    EXPECT_EQ(bounds.streamLength, 0);
  }
}

TEST(Container, EolStreamAndTrailerReadBack) {
  TailWriter out = writer_with(kHeader + "body");
  const std::uint8_t stream[] = {0, 1, 2, 3, 4, 5, 6};
  // Appends the 7 stream bytes and the trailer, so the file has 8 + 7 + 4 = 19 bytes and the body
  // end is found at 19 - 4 - 7 = 8.
  write_eol_stream(out, stream, sizeof stream);
  const std::string file(out.bytes.begin(), out.bytes.end());
  MemorySource input(file.data(), file.size());
  const BodyBounds bounds = locate_body(input);
  EXPECT_EQ(bounds.bodyEnd, 8);
  EXPECT_EQ(bounds.streamLength, 7);
  EXPECT_EQ(file.substr(8, 7), std::string(reinterpret_cast<const char*>(stream), 7));
}

TEST(Container, ReadHeaderTellsTextsTransformedFilesAndNewerVersions) {
  const std::string text = "ZOO and more";
  MemorySource textInput(text.data(), text.size());
  EXPECT_FALSE(read_header(textInput).has_value());

  // 0xBF is 0xFF with bit 0x40 cleared, which turns off the dictionary and leaves the end-of-line
  // coding on.
  const std::string noDictionary = std::string("ZOK") + static_cast<char>(0xBF);
  MemorySource input(noDictionary.data(), noDictionary.size());
  const std::optional<Options> options = read_header(input);
  ASSERT_TRUE(options.has_value());
  EXPECT_FALSE(options->useDictionary);
  EXPECT_TRUE(options->useEOLcoding);

  const std::string newer = std::string("ZOK") + static_cast<char>(0xFE);
  MemorySource newerInput(newer.data(), newer.size());
  // Written out by hand because the test needs the kind of the error, which EXPECT_THROW does not
  // give.
  try {
    read_header(newerInput);
    FAIL() << "a newer flags byte was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::NewerVersion);
  }
}

}  // namespace
}  // namespace zok::core
