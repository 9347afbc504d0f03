// Binary range coder of the EOL stream: a 32-bit interval, carries propagated through a
// held-back byte, renormalisation whenever the range drops below 2^24.
//
// Call order. Encoder: startEncoding, any number of encodeBit / encodeHalf, then
// finishEncoding (or drop the stream). Decoder: startDecoding on the whole stream, then the
// same sequence of decodeBit / decodeHalf calls with the same counts the encoder used.
// The stream is 5 bytes plus one per renormalisation shift and always starts with 0x00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zok::core {

// kReciprocals[d] holds ceil(2^64 / d) for 2 <= d <= 32767, the totals of two counts of at
// least 1 each (0 and 1 are unused). For n < 2^32 the error of n times it over 2^64 stays
// under n / 2^64 < 1 / d, too little to pass the next integer: the high half of the product
// is the floor of n / d, with no shift after the multiplication. Made by the compiler, so
// that no run spends time or fresh pages on it.
inline constexpr std::size_t kReciprocalCount = 32768;
extern const std::array<std::uint64_t, kReciprocalCount> kReciprocals;

class RangeEncoder {
 public:
  void startEncoding();
  // count0, count1 >= 1 and count0 + count1 <= 32767; bit is 0 or 1.
  void encodeBit(std::uint32_t count0, std::uint32_t count1, int bit) {
    codeWithUnit(range / (count0 + count1), count0, count1, bit);
  }
  // encodeBit with the division by count0 + count1 done as a multiplication by its
  // reciprocal, kReciprocals[count0 + count1]: the same result for every range and total.
  void encodeBitByReciprocal(std::uint32_t count0, std::uint32_t count1, int bit,
                             std::uint64_t reciprocal) {
    codeWithUnit(divide_by_reciprocal(range, reciprocal), count0, count1, bit);
  }
  void encodeHalf(int bit);
  void finishEncoding();

  static std::uint32_t divide_by_reciprocal(std::uint32_t n, std::uint64_t reciprocal) {
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
  }

  const std::uint8_t* data() const { return outBuffer.data(); }
  std::uint32_t size() const { return outLength; }

 private:
  // The range narrowed to the bit's share, r being the range over count0 + count1.
  void codeWithUnit(std::uint32_t r, std::uint32_t count0, std::uint32_t count1, int bit) {
    if (bit == 0) {
      range = r * count0;
    } else {
      addToLow(r * count0);
      range = r * count1;
    }
    renormalize();
  }
  void addToLow(std::uint32_t amount) {
    const std::uint32_t old = low;
    low += amount;
    carry += low < old ? 1 : 0;
  }
  void renormalize() {
    while (range < (1u << 24)) {
      shiftLow();
      range <<= 8;
    }
  }
  void shiftLow();
  void writeByte(std::uint8_t byte);

  std::uint32_t range = 0xFFFFFFFF;
  std::int32_t cacheSize = 0;  // 0xFF bytes held back behind cache
  std::uint32_t cache = 0;
  std::uint32_t low = 0;
  std::uint32_t carry = 0;  // carry out of bit 31 of low since the last shift
  std::vector<std::uint8_t> outBuffer;
  std::uint32_t outLength = 0;
};

class RangeDecoder {
 public:
  // Reads the first five bytes. A stream shorter than that, or one that runs out later,
  // throws Error of kind EolStreamEnded ("File is corrupted!").
  void startDecoding(const std::uint8_t* bytes, std::uint32_t length);
  int decodeBit(std::uint32_t count0, std::uint32_t count1) {
    return decodeWithUnit(range / (count0 + count1), count0, count1);
  }
  // decodeBit with the division done as RangeEncoder::encodeBitByReciprocal does it: true
  // for a 0. The outcome, nearly always 0 (a space that stays a space), is a branch, which
  // the processor predicts, and not a value selected from the comparison, so that the next
  // decision can start on the range of a 0 before this one's comparison is done.
  bool decodesZeroByReciprocal(std::uint32_t count0, std::uint32_t count1,
                               std::uint64_t reciprocal) {
    const std::uint32_t r = RangeEncoder::divide_by_reciprocal(range, reciprocal);
    const std::uint32_t split = r * count0;
    if (code < split) [[likely]] {
      range = split;
      renormalize();
      return true;
    }
    code -= split;
    range = r * count1;
    renormalize();
    return false;
  }
  int decodeHalf() {
    const std::uint32_t h = range >> 1;
    int bit = 0;
    if (code >= h) {
      code -= h;
      bit = 1;
    }
    range = h;
    renormalize();
    return bit;
  }

 private:
  int decodeWithUnit(std::uint32_t r, std::uint32_t count0, std::uint32_t count1) {
    int bit;
    if (code < r * count0) {
      range = r * count0;
      bit = 0;
    } else {
      code -= r * count0;
      range = r * count1;
      bit = 1;
    }
    renormalize();
    return bit;
  }
  void renormalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | readByte();
      range <<= 8;
    }
  }
  std::uint32_t readByte() {
    if (inPos >= inLength) [[unlikely]]
      streamExhausted();
    return inBuffer[inPos++];
  }
  [[noreturn]] static void streamExhausted();

  std::uint32_t code = 0;
  std::uint32_t range = 0xFFFFFFFF;
  const std::uint8_t* inBuffer = nullptr;
  std::uint32_t inPos = 0;
  std::uint32_t inLength = 0;
};

}  // namespace zok::core
