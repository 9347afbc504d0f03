// Any bytes: a decode on several threads with tiny segments restores the bytes, prints the
// progress text and refuses a damaged file with the message of the decode on one. The
// first byte selects the threads (2 to 9, bits 0-2) and the segment size (1 to 32 bytes,
// bits 3-7); the second, when its bit 7 is set, makes the rest a text encoded first with
// the options of bits 0-2 (dictionary, EOL coding, try shorter), and a byte of that file,
// picked by the rest of the second byte, changed; otherwise the rest is a transformed file
// (the magic is put in front when missing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/error.h"
#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"

using namespace zok::core;

namespace {

struct Decoded {
  std::string bytes;
  std::string text;     // the progress text
  std::string refusal;  // the message of the Error that ended the run, if any
  int status = 0;
};

void keep_text(const void* context, const char* text, std::size_t size) {
  static_cast<std::string*>(const_cast<void*>(context))->append(text, size);
}

Decoded decode_with_text(const std::string& file, Options options, const WordTable* table) {
  Decoded out;
  MemorySource in(file.data(), file.size());
  StringSink sink(out.bytes);
  try {
    const HeaderProbe probe = probe_header(in);
    if (!probe.transformed) return out;
    const Options flags = options_from_flags(probe.flags);
    options.useDictionary = flags.useDictionary;
    options.useEOLcoding = flags.useEOLcoding;
    decode(in, sink, options, options.useDictionary ? table : nullptr,
           Reporter::calling(keep_text, &out.text));
  } catch (const Error& error) {
    out.refusal = error.what();
    out.status = static_cast<int>(error.kind()) + 1;
  }
  sink.flush();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const WordTable table(fuzz::test_dictionary());
  static WordLookup lookup(fuzz::test_dictionary());
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string file;
  if ((data[1] & 0x80) != 0) {
    Options encoding;
    encoding.useDictionary = (data[1] & 1) != 0;
    encoding.useEOLcoding = (data[1] & 2) != 0;
    encoding.tryShorter = (data[1] & 4) != 0;
    file = fuzz::encode_text(rest, encoding, encoding.useDictionary ? &lookup : nullptr);
    const std::size_t at = (static_cast<std::size_t>(data[1] >> 3) & 15) * (file.size() / 16 + 1);
    if ((data[1] & 0x78) != 0 && at < file.size()) file[at] = static_cast<char>(file[at] ^ 0x21);
  } else {
    file.assign(rest);
    if (file.compare(0, 3, "ZOK") != 0) file.insert(0, "ZOK");
  }
  const int flags = file.size() > 3 ? static_cast<unsigned char>(file[3]) : 0xFF;
  if (!flags_supported(flags)) return 0;  // the driver refuses these before decoding

  Options options;
  const Decoded serial = decode_with_text(file, options, &table);
  options.threads = 2 + (data[0] & 7);
  options.segmentBytes = 1 + (data[0] >> 3);
  const Decoded parallel = decode_with_text(file, options, &table);
  if (parallel.bytes != serial.bytes) fuzz::fail("threads changed the restored bytes");
  if (parallel.text != serial.text) fuzz::fail("threads changed the progress text");
  if (parallel.refusal != serial.refusal || parallel.status != serial.status)
    fuzz::fail("threads changed the refusal:", parallel.refusal);
  return 0;
}
