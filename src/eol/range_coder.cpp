#include "eol/range_coder.h"

#include "common/error.h"

namespace zok::core {

namespace {
constexpr std::uint32_t kInitialCapacity = 10240;

constexpr std::array<std::uint64_t, kReciprocalCount> make_reciprocals() {
  std::array<std::uint64_t, kReciprocalCount> table{};
  for (std::uint64_t d = 2; d < kReciprocalCount; ++d) table[d] = UINT64_MAX / d + 1;
  return table;
}
}  // namespace

constexpr std::array<std::uint64_t, kReciprocalCount> kReciprocals = make_reciprocals();

void RangeEncoder::startEncoding() {
  low = 0;
  carry = 0;
  cache = 0;
  cacheSize = 0;
  range = 0xFFFFFFFF;
  outBuffer.assign(kInitialCapacity, 0);
  outLength = 0;
}

void RangeEncoder::writeByte(std::uint8_t byte) {
  outBuffer[outLength++] = byte;
  // Doubling keeps appends amortised constant and the buffer never full between writes.
  if (outLength >= outBuffer.size()) outBuffer.resize(outBuffer.size() * 2);
}

void RangeEncoder::shiftLow() {
  if (carry != 0 || low < 0xFF000000u) {
    // With cache 0x12, two bytes held back and carry 1, this writes 0x13 0x00 0x00.
    writeByte(static_cast<std::uint8_t>(cache + carry));
    for (; cacheSize > 0; --cacheSize) writeByte(static_cast<std::uint8_t>(0xFF + carry));
    cache = low >> 24;
  } else {
    // A later carry could still turn this 0xFF into 0x00: hold it back.
    ++cacheSize;
  }
  low <<= 8;
  carry = 0;
}

void RangeEncoder::encodeHalf(int bit) {
  const std::uint32_t h = range >> 1;
  if (bit != 0) addToLow(h);
  range = h;
  renormalize();
}

void RangeEncoder::finishEncoding() {
  // Four shifts empty low and the fifth writes what is left in cache; low is zero by then, so no
  // 0xFF stays held back.
  for (int i = 0; i < 5; ++i) shiftLow();
}

void RangeDecoder::startDecoding(const std::uint8_t* bytes, std::uint32_t length) {
  inBuffer = bytes;
  inLength = length;
  inPos = 0;
  code = 0;
  range = 0xFFFFFFFF;
  for (int i = 0; i < 5; ++i) code = (code << 8) | readByte();
}

void RangeDecoder::streamExhausted() {
  fail_eol_stream_ended();
}

}  // namespace zok::core
