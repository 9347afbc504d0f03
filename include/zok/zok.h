// zok as a library: the reversible, dictionary-based text transform that runs in front of
// LZ77-class compressors (gzip, zstd, xz, brotli), in memory or between streams, on any
// number of threads at once.
//
// This header is the whole public interface and its contract:
//
// * Load a Dictionary once, from a compiled dictionary file, from a directory or from
//   lexicon bytes, and share it. It never changes after loading: any number of encode()
//   and decode() calls on any threads may use one Dictionary at the same time. Copies of a
//   Dictionary are cheap and share the loaded data.
// * encode() writes a whole transformed file ("ZOK", a flags byte, the body, the EOL stream
//   and the trailer), byte for byte what the command line `zok [-d] [-e] [-t] in out`
//   writes with the same dictionary and switches. decode() restores the original bytes
//   from such a file; the switches come from its flags byte. Nothing in a transformed file
//   names its dictionary: decode with the dictionary that encoded.
// * Every failure throws zok::Error, which carries the message and an ErrorCode. The
//   library never prints and never exits; the progress lines that the command line prints
//   go to an optional callback.
// * Each call keeps its own state; calls share nothing but the Dictionary, read-only.
//
// A complete call, in memory:
//
//   #include <zok/zok.h>
//
//   // Once: zok_lz77.mph of the directory, compiled first from zok_lz77.dic when missing.
//   const zok::Dictionary dictionary = zok::Dictionary::from_directory("dict");
//
//   zok::EncodeOptions options;
//   options.dictionary = &dictionary;  // nullptr: no word is replaced (-d)
//   const std::string packed = zok::encode(text, options);
//
//   zok::DecodeOptions back;
//   back.dictionary = &dictionary;
//   const std::string restored = zok::decode(packed, back);  // == text
//
//   try { zok::decode(damaged, back); }
//   catch (const zok::Error& e) { if (e.code() == zok::ErrorCode::CorruptInput) ... }
//
// Between streams: zok::encode(std::cin, std::cout, options), or a pair of callbacks.
//
// An archive, as the zokz program writes it: zstd frames around a transformed file (or the
// input stored as it is when no transform helps), with the dictionary's fingerprint and
// checksums, which plain zstd also decompresses:
//
//   zok::ArchiveOptions archiving;
//   archiving.dictionary = &dictionary;  // the switches are chosen per input
//   const std::string archive = zok::archive(text, archiving);
//
//   zok::UnarchiveOptions unarchiving;
//   unarchiving.dictionary = &dictionary;  // checked against the archive's fingerprint
//   const std::string original = zok::unarchive(archive, unarchiving);  // == text
//   // a wrong dictionary, damage or truncation: zok::Error, WrongDictionary and so on
// Link with zok::zok (CMake: find_package(zok CONFIG)) or `pkg-config --libs zok`.
//
// Requirements: C++20 (the calls take std::span); the library itself is built as C++20 too.
//
// What stays stable within major version 1:
// * Every file written by any 1.x release decodes with any later 1.x release, given the
//   dictionary that encoded it.
// * The bytes that encode() writes for given options and dictionary do not change within
//   1.x: a later 1.x writes the same file from the same input.
// * libzok.so.1 keeps its ABI: a program built against the header of one 1.x release runs
//   unchanged on the libzok.so.1 of that release or any later 1.x. A program built against
//   a later header needs the library of that release or a newer one.
// A change that breaks one of these is a new major version, with its own SONAME and
// versioned namespace (zok::v2).
//
// How the options structs (EncodeOptions, DecodeOptions, ArchiveOptions, UnarchiveOptions)
// grow without breaking that ABI:
// * New options are only ever appended as new fields at the end of a struct, after
//   `revision`, each with a default that does what the releases before it did. No field is
//   removed, reordered or given another type; a field no longer used stays, ignored.
// * `revision` records the layout the caller's header declares (ZOK_OPTIONS_REVISION).
//   Every change of layout raises ZOK_OPTIONS_REVISION by one (a release may bring more
//   than one) and says beside each new field the revision that brought it. The library
//   reads a field only when the caller's `revision` has it, and uses the field's default
//   otherwise, so that a struct from an earlier header, which ends before the new fields,
//   is never read past its end.
// * Set options by name (options.tryShorter = false, or designated initializers); leave
//   `revision` as the header sets it.
// Revision 1 is the layout released with 1.0.0. Release 1.1.0 brought revisions 2 and 3:
// revision 2 adds EncodeOptions::threads and DecodeOptions::threads, revision 3
// EncodeOptions::chooseOptions; ArchiveOptions and UnarchiveOptions came with revision 3,
// whole. Release 1.2.0 brought revision 4, which adds UnarchiveOptions::threads.
// New functions come as new overloads or names, which leave every existing call as it was:
// 1.2.0 added Dictionary::Validation and the from_directory() and from_search_path() that
// take one; 1.3.0 added SkipFn, ArchiveListing and the list_archive() that reads forward.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "zok.h needs C++20 or later"
#endif

// The release this header belongs to; zok::version() gives the library's at run time.
#define ZOK_VERSION_MAJOR 1
#define ZOK_VERSION_MINOR 3
#define ZOK_VERSION_PATCH 0
#define ZOK_VERSION_NUMBER (ZOK_VERSION_MAJOR * 10000 + ZOK_VERSION_MINOR * 100 + ZOK_VERSION_PATCH)
#define ZOK_VERSION_STRING "1.3.0"

// The layout of the options structs that this header declares (see above).
#define ZOK_OPTIONS_REVISION 4

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GNUC__)
#define ZOK_API __attribute__((visibility("default")))
#else
#define ZOK_API
#endif

namespace zok {
// The names below are used as zok::Dictionary, zok::encode and so on; the versioned
// namespace keeps a future incompatible interface apart at link time.
inline namespace v1 {

// The library's version, "major.minor.patch" (ZOK_VERSION_STRING of the header it was
// built with); the shared library's SONAME carries the major number.
ZOK_API const char* version() noexcept;

// ---------------------------------------------------------------------------------------
// Errors

enum class ErrorCode {
  DictionaryFailed = 1,  // a dictionary could not be loaded or compiled; the message says why
  CorruptInput,          // decode(): a transformed input that no encoder wrote
  EolStreamEnded,        // decode(): its EOL stream ends before its body (damaged as well)
  NotTransformed,        // decode(): the input does not start with "ZOK" and a flags byte
  NewerVersion,          // decode(): the flags byte comes from a newer version of zok;
                         // unarchive(): an archive of a newer layout
  DictionaryRequired,    // decode(), unarchive(): the input was encoded with a dictionary;
                         // none was given
  ReadFailed,            // the input stream failed
  WriteFailed,           // the output stream failed
  OutOfMemory,           // an allocation failed
  // Added with the archive (archive(), unarchive(), list_archive()):
  NotArchive,        // unarchive(): the input does not start with an archive's header frame
  TruncatedArchive,  // unarchive(): an archive cut short
  DamagedArchive,    // unarchive(): an archive that fails a check of its frames or its payload
  WrongDictionary,   // unarchive(): made with another dictionary; the message names both
                     // fingerprints, the archive's first
  ChecksumMismatch,  // unarchive(): the restored bytes are not the original's
  CompressorFailed,  // archive(): zstd refused a parameter (a level outside its own) or the
                     // input; unarchive(): zstd refused windowLogMax
  // Added in 1.2.0:
  WindowTooLarge,  // unarchive(): a frame needs a larger window than 2^windowLogMax bytes; the
                   // message gives its size and the limit, and zokz's options that allow it
};
// The command line exits with status 2 for CorruptInput and 1 for every other code, and
// prints "File is corrupted!" for both CorruptInput and EolStreamEnded.

class ZOK_API Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message);
  ~Error() override;
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

// ---------------------------------------------------------------------------------------
// Progress

// Receives the progress and statistics text that the command line prints (for example
// "Encoding finished (35149->12406 bytes), EOL stream=241 bytes\n"), in the pieces in
// which the command line writes it: most pieces are whole lines, but the lines of a
// dictionary build arrive as each step starts and ends. Concatenated, the pieces are
// exactly the command line's text. Warnings that do not stop the work (a lexicon longer
// than the code space) arrive here too. Called on the thread that made the call.
using ProgressFn = std::function<void(std::string_view text)>;

// ---------------------------------------------------------------------------------------
// Dictionary

namespace detail {
struct DictionaryAccess;
}

// The loaded dictionary: immutable, shared by any number of concurrent calls. The
// decoder's word table is built on first use by a decode(), once, whichever thread
// gets there first.
class ZOK_API Dictionary {
 public:
  // A compiled dictionary file (zok_lz77.mph as the command line writes it), checked
  // before use. Loading it has nothing to report, so it takes no progress callback.
  static Dictionary from_compiled_file(const std::string& path);

  // The dictionary of a directory, found as the command line finds it in its working
  // directory: the compiled file zok_lz77.mph, which is first compiled from the lexicon
  // zok_lz77.dic and saved in the directory when it is missing (the directory must then be
  // writable; concurrent loaders in several processes build it once).
  static Dictionary from_directory(const std::string& directory, const ProgressFn& progress = {});

  // A lexicon in memory, in the zok_lz77.dic format (one word per line; the line order
  // hands out the codewords), compiled on the spot. Nothing is kept: the build writes the
  // lexicon, its sorting file and the compiled dictionary file into a private directory
  // under TMPDIR (or /tmp), loads the compiled file from there as from_directory() would,
  // and removes the directory.
  static Dictionary from_lexicon(std::string_view lexicon, const ProgressFn& progress = {});

  // Where from_search_path() looks.
  enum class Search {
    // ZOK_DICT_DIR when it is set, else the installed data directory. The process's working
    // directory is not looked at: a library must not pick up whatever dictionary the
    // directory that its program happens to run in holds.
    Installed,
    // The command line's order: ZOK_DICT_DIR when it is set, else the working directory
    // when it holds zok_lz77.dic or zok_lz77.mph, else the installed data directory.
    WorkingDirectoryFirst,
  };

  // The dictionary found by the command line's search, loaded as from_directory() loads
  // the directory it finds. The installed data directory is looked for beside the program
  // first (<prefix>/share/zok for <prefix>/bin/program, so that a moved installation still
  // works), then at installed_directory(), then where the build configured it. Throws
  // DictionaryFailed naming the places looked in when none holds a dictionary.
  static Dictionary from_search_path(Search search = Search::Installed,
                                     const ProgressFn& progress = {});

  // How often a compiled file is validated (added in 1.2.0, with the two calls below).
  enum class Validation {
    // On every load, in full; nothing is written anywhere. What the calls without a
    // Validation do.
    EveryLoad,
    // Once per file, as the command line does it: a compiled file that passed is recorded
    // in the user's cache directory ($XDG_CACHE_HOME/zok, else ~/.cache/zok), and later
    // loads of the same file skip the walk over its automaton, most of a load's work. A
    // record is taken only when the cache directory and the record are the user's own and
    // writable by no group or other user, when it is written exactly as the library writes
    // it, and when it matches the bytes loaded (their fingerprint); any other is ignored
    // and the file validated in full. Files changed in the last few seconds get no record.
    // For programs that run once per file; a failure to write a record only means that
    // the next load validates.
    RecordedForUser,
  };

  // from_directory() and from_search_path(), validated as `validation` says.
  static Dictionary from_directory(const std::string& directory, const ProgressFn& progress,
                                   Validation validation);
  static Dictionary from_search_path(Search search, const ProgressFn& progress,
                                     Validation validation);

  // The data directory that this library's dictionary is installed in, the directory that
  // `pkg-config --variable=dictdir zok` and zok_DICT_DIR in CMake name: for libzok.so,
  // <prefix>/share/zok beside the <prefix>/lib it was loaded from, wherever the prefix was
  // installed or moved to; for libzok.a, which cannot know where it was installed, the
  // directory configured when it was built.
  static std::string installed_directory();

  Dictionary(const Dictionary&) = default;
  Dictionary& operator=(const Dictionary&) = default;
  ~Dictionary();

  // Codeword entries: the lexicon's lines.
  std::int32_t word_count() const noexcept;

  // A 64-bit hash that names the dictionary: XXH64 (seed 0) of the compiled dictionary's
  // bytes as zok_lz77.mph stores them, without any bytes after its codeword table. Two
  // dictionaries with the same fingerprint give the same codewords; files encoded with
  // one must be decoded with a dictionary of the same fingerprint. Computed on first use.
  std::uint64_t fingerprint() const;

 private:
  struct Impl;
  explicit Dictionary(std::shared_ptr<const Impl> impl);
  // Never null: without move operations, a moved-from Dictionary stays a copy.
  std::shared_ptr<const Impl> impl_;
  friend struct detail::DictionaryAccess;
};

// ---------------------------------------------------------------------------------------
// Options and results

struct EncodeOptions {
  // The dictionary whose words are replaced by codewords; nullptr replaces no word (the
  // command line's -d). Must stay alive until the call returns.
  const Dictionary* dictionary = nullptr;
  // Line breaks between words go to the EOL stream; false keeps them in the text (-e).
  bool useEOLcoding = true;
  // A word missing from the dictionary may be coded as its longest dictionary prefix and
  // a literal rest; false codes it literally (-t). Not recorded in the file.
  bool tryShorter = true;
  ProgressFn progress;  // empty: no progress text
  // The layout of this struct in the caller's header; set by the header, leave it.
  std::uint32_t revision = ZOK_OPTIONS_REVISION;
  // Fields added by later releases go here, at the end.

  // Revision 2. Threads the call may use to encode: 1 (the default) one, the calling
  // thread; N up to N workers (at most 256); 0 every core; -1, as any negative number, the
  // command line's choice without -T (up to 4 for inputs of 4 MiB or more, else 1). The
  // bytes written and the progress text are the same for every value. Inputs in memory,
  // and inputs read whole into memory first (a pipe behind an istream, a read callback),
  // are split over the threads; a seekable istream is read on the calling thread alone.
  int threads = 1;

  // Revision 3. Automatic choice of the switches per input, as the command line's -a:
  // encode() first measures a sample of the input transformed with each set of switches
  // (those turned off above stay off; without a dictionary none is used) and encodes with
  // the set that compresses smallest. One progress line "Auto: ..." says which. The
  // output is an ordinary transformed file, readable by every decode().
  bool chooseOptions = false;
};

struct DecodeOptions {
  // Required when the input was encoded with a dictionary (ErrorCode::DictionaryRequired
  // otherwise); must be the one that encoded it.
  const Dictionary* dictionary = nullptr;
  ProgressFn progress;  // empty: no progress text
  // The layout of this struct in the caller's header; set by the header, leave it.
  std::uint32_t revision = ZOK_OPTIONS_REVISION;
  // Fields added by later releases go here, at the end.

  // Revision 2. Threads the call may use to decode, as EncodeOptions::threads: 1 (the
  // default) the calling thread alone, N up to N workers, 0 every core, -1 (any negative
  // number) the command line's choice. The bytes written, the progress text and any
  // refusal are the same for every value.
  int threads = 1;
};

struct Stats {
  std::uint64_t inputSize = 0;      // bytes read
  std::uint64_t outputSize = 0;     // bytes written
  std::uint64_t eolStreamSize = 0;  // bytes of the EOL stream in the transformed file, or 0
};

// ---------------------------------------------------------------------------------------
// Choosing the switches

// What choose_options() measured. The sizes are of a sample of the input (the whole input
// up to 2 MiB, else 16 blocks of 128 KiB spread over it) compressed by zstd at level 3,
// which ranks the switches as the strong levels of zstd, xz and brotli do.
struct OptionChoice {
  bool useDictionary = false;  // the switches chosen, to encode the whole input with
  bool useEOLcoding = true;
  bool tryShorter = true;
  std::uint64_t sampleSize = 0;       // bytes of the input measured
  std::uint64_t transformedSize = 0;  // the sample transformed with the chosen switches
  std::uint64_t givenSize = 0;        // the sample transformed with the switches given
  std::uint64_t storedSize = 0;       // the sample as it is, not transformed at all
};

// Measures the switches as encode() with chooseOptions does, without encoding the whole
// input; the chooseOptions field itself is not looked at. storedSize lets a caller that
// can keep the input as it is (an archiver) see when every transform makes it larger.
// Prints the same "Auto: ..." line to options.progress.
ZOK_API OptionChoice choose_options(std::string_view input, const EncodeOptions& options);

// ---------------------------------------------------------------------------------------
// Transforms in memory
//
// The output is appended to. On an Error, output holds what was written before the
// failure was found, which is never a valid result.

ZOK_API Stats encode(std::string_view input, std::string& output,
                     const EncodeOptions& options = {});
ZOK_API Stats encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                     const EncodeOptions& options = {});
ZOK_API std::string encode(std::string_view input, const EncodeOptions& options = {});

ZOK_API Stats decode(std::string_view input, std::string& output,
                     const DecodeOptions& options = {});
ZOK_API Stats decode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                     const DecodeOptions& options = {});
ZOK_API std::string decode(std::string_view input, const DecodeOptions& options = {});

// ---------------------------------------------------------------------------------------
// Transforms between streams
//
// Both transforms need the length of their input before they start, and decode() reads
// the trailer and the EOL stream at the end of its input before the body: an istream
// that can seek (a file) is read in place, in blocks, from its current position to its
// end; any other input (a pipe behind an istream, a read callback) is first read whole
// into memory. The output goes out in blocks of 256 KiB as it is made; it is complete,
// and the ostream flushed, when the call returns. A stream that fails throws ReadFailed
// or WriteFailed; so does an input stream that is not good() when the call starts (a
// file that did not open, or one already at its end). An exception thrown by a callback
// passes through unchanged.

ZOK_API Stats encode(std::istream& input, std::ostream& output, const EncodeOptions& options = {});
ZOK_API Stats decode(std::istream& input, std::ostream& output, const DecodeOptions& options = {});

// Fills buffer with up to capacity bytes and returns how many; 0 means the end. A read
// that fails throws, and the exception leaves the call as it is.
using ReadFn = std::function<std::size_t(char* buffer, std::size_t capacity)>;
// Takes the next size bytes of the output; a failure throws, as for ReadFn.
using WriteFn = std::function<void(const char* data, std::size_t size)>;

ZOK_API Stats encode(const ReadFn& read, const WriteFn& write, const EncodeOptions& options = {});
ZOK_API Stats decode(const ReadFn& read, const WriteFn& write, const DecodeOptions& options = {});

// ---------------------------------------------------------------------------------------
// Archives (revision 3; their refusals are the ErrorCodes from NotArchive on)
//
// An archive is a stream of standard zstd frames around one input (doc/zokz-format.md).
// An input of at most 4 MiB is one payload (layout 3): a skippable header frame (the zstd
// level, the dictionary's fingerprint, a transformed payload's original size and XXH64,
// and one XXH64 over the header and the payload frame), then one zstd frame with zstd's
// content checksum of a transformed file, or of the input stored as it is when no
// transform makes it smaller; any zstd decoder gives the one or the other. A larger input
// is cut into members of at most 4 MiB (layout 2), each transformed or stored as its own
// sample says, in one zstd frame between the header and a skippable trailer frame (the
// original's size and XXH64, the payload's XXH64, an index of the members); any zstd
// decoder checks it, and gives the members with their heads. Layout 1, one payload between
// a header and a trailer, was written by earlier releases and is read as before. Archives
// are written and read in pieces: memory holds a few members per thread, whatever the
// input's size. archive() writes byte for byte the file that the zokz program writes with
// the same dictionary, level and window, for any number of threads; archives written one
// after another are read back as one input, as zstd reads its frames.

enum class PayloadKind : std::uint8_t {
  Zok = 1,     // a transformed file
  Stored = 2,  // the original bytes as they are
  // list_archive() only: plain zstd frames that no zokz wrote (a file of zstd's own, or
  // frames after an archive), listed as one entry. Their originalSize is the sum of the
  // sizes the frames declare, kUnknownSize when any declares none; no checksum.
  Zstd = 3,
};

struct ArchiveOptions {
  // The dictionary whose words may be replaced; nullptr replaces no word. Must stay alive
  // until the call returns.
  const Dictionary* dictionary = nullptr;
  // The switches given (see EncodeOptions); with chooseOptions, the ones that may be tried.
  bool useEOLcoding = true;
  bool tryShorter = true;
  // The switches chosen per input by a sample of it, as EncodeOptions::chooseOptions.
  bool chooseOptions = true;
  // The input stored as it is when the sample says that every transform compresses worse
  // (and when it is too close to call, whichever of the two compresses smaller).
  bool storeWhenLarger = true;
  int level = 19;     // zstd's level: 1 to 22, or a fast level down to -128
  int threads = 1;    // zstd's own workers, and the members transformed at once: 0 every
                      // core, a negative number none; the bytes are the same for any count
                      // (a libzstd built without threads compresses alone)
  int windowLog = 0;  // a window of 2^windowLog bytes with long-distance matching (zstd's
                      // --long); 0: zstd's choice for the level
  // The layout of this struct in the caller's header; set by the header, leave it.
  std::uint32_t revision = ZOK_OPTIONS_REVISION;
  // Fields added by later releases go here, at the end.
};

struct UnarchiveOptions {
  // The dictionary for archives made with one; it must have the fingerprint the archive
  // names (ErrorCode::WrongDictionary otherwise), which is checked before any decoding.
  const Dictionary* dictionary = nullptr;
  // Asked for the dictionary when dictionary is nullptr and an archive needs one, at most
  // once per call, so that archives that need none load none. Empty, or nullptr returned:
  // ErrorCode::DictionaryRequired. An exception it throws leaves the call unchanged.
  std::function<const Dictionary*()> findDictionary;
  // Frames that need a larger window than 2^windowLogMax bytes are refused before any is
  // decompressed (ErrorCode::WindowTooLarge), as zstd refuses them without --long.
  int windowLogMax = 27;
  // The layout of this struct in the caller's header; set by the header, leave it.
  std::uint32_t revision = ZOK_OPTIONS_REVISION;
  // Fields added by later releases go here, at the end.
  // Revision 4. The members of an archive decoded at once: 1 (the default) on the calling
  // thread, N on up to N workers, 0 every core. What is restored, and every refusal, are the
  // same for every value.
  int threads = 1;
};

// What an archive holds, from its header and trailer frames.
struct ArchiveInfo {
  PayloadKind kind = PayloadKind::Stored;
  bool useDictionary = false;  // the switches of a transformed payload (false when stored)
  bool useEOLcoding = false;
  bool tryShorter = false;
  int level = 0;                   // the zstd level it was compressed at
  std::uint64_t dictionary = 0;    // the dictionary's fingerprint, 0 when none was used
  std::uint64_t originalSize = 0;  // bytes of the input
  // XXH64 (seed 0) of the input; 0 for a stored payload of layout 3, which records none:
  // zstd's content checksum, the same XXH64 of the same bytes, covers them.
  std::uint64_t originalChecksum = 0;
  std::uint64_t payloadSize = 0;  // bytes of the payload frames
  std::uint64_t archiveSize = 0;  // bytes of the whole archive, its own frames included
};

// One member of an archive: a layout 1 or 3 archive is one member, a layout 2 archive holds
// members of at most 4 MiB of the original each (doc/zokz-format.md).
struct MemberInfo {
  std::size_t archive = 0;  // which archive of the input it belongs to, from 0
  PayloadKind kind = PayloadKind::Stored;
  bool useDictionary = false;  // its switches, as in ArchiveInfo
  bool useEOLcoding = false;
  bool tryShorter = false;
  std::uint64_t originalSize = 0;
  std::uint64_t originalChecksum = 0;  // XXH64 (seed 0) of its original bytes, as ArchiveInfo's
  std::uint64_t transformedSize = 0;   // its payload before zstd; 0 for layouts 1, 3 (not recorded)
};

// One archive of the input, appended to output; returns what it holds (for layout 2, the
// kind is Zok when any member is transformed, each switch true when a member has it, and
// dictionary is the fingerprint of the dictionary given, whether or not a member used it).
// The input is read and the archive written in pieces; in memory, an Error leaves output as
// it was; to a stream or callback, what was written before an Error is no archive. Each
// thread that calls archive() keeps one zstd compression context
// for its later calls, freed when the thread ends: the tables of a strong level are about a
// hundred megabytes, which cost more to map and clear afresh than a small input costs to
// compress.
ZOK_API ArchiveInfo archive(std::string_view input, std::string& output,
                            const ArchiveOptions& options = {});
ZOK_API ArchiveInfo archive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                            const ArchiveOptions& options = {});
ZOK_API std::string archive(std::string_view input, const ArchiveOptions& options = {});
ZOK_API ArchiveInfo archive(std::istream& input, std::ostream& output,
                            const ArchiveOptions& options = {});
ZOK_API ArchiveInfo archive(const ReadFn& read, const WriteFn& write,
                            const ArchiveOptions& options = {});

// The original bytes of every archive in the input, in order (plain zstd frames between
// them restored as zstd restores them), read in pieces. A layout 1 or 3 archive is checked
// whole (its frames, the payload's checksum, its dictionary's fingerprint before anything
// is decoded, the restored bytes against the original's size and checksum) before any of
// it is written; a layout 1 archive of more than 4 MiB, which earlier releases wrote for
// inputs of any size, waits for that in unnamed temporary files in $TMPDIR (or /tmp), its
// payload and its restored bytes, so that memory does not grow with it (WriteFailed when
// they cannot be written). A layout 2 archive is written member by member, each when it has passed
// its own checks (its head, the dictionary before the first member that needs it is
// decoded, its restored bytes against its size and checksum); the frame's checksum, the
// trailer and the whole original's checksum are checked at its end. So on an Error what
// was written is verified members, never the whole original: write to a temporary file
// and keep it only when the call returns. In memory, an Error leaves output as it was. An
// exception that the WriteFn throws leaves the call unchanged. With threads above 1 the
// members of a layout 2 archive are written by the worker that finishes them: the output
// (the WriteFn, the ostream) is then written from threads of the call's own, one piece at
// a time and in order, and never after the call returns. inputSize and outputSize of the
// Stats are the bytes read and restored.
ZOK_API Stats unarchive(std::string_view input, std::string& output,
                        const UnarchiveOptions& options = {});
ZOK_API Stats unarchive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                        const UnarchiveOptions& options = {});
ZOK_API std::string unarchive(std::string_view input, const UnarchiveOptions& options = {});
ZOK_API Stats unarchive(std::string_view input, const WriteFn& write,
                        const UnarchiveOptions& options = {});
ZOK_API Stats unarchive(std::istream& input, std::ostream& output,
                        const UnarchiveOptions& options = {});
ZOK_API Stats unarchive(const ReadFn& read, const WriteFn& write,
                        const UnarchiveOptions& options = {});

// What each archive in the input holds, without decompressing: their frames and payload
// checksums are checked (the Errors of unarchive()), their dictionaries are not. Plain zstd
// frames, alone or after archives, are one entry of PayloadKind::Zstd per run of them.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
ZOK_API std::vector<ArchiveInfo> list_archive(std::string_view input);
// The members of each archive in the input, in order, from the same checks as list_archive()
// (a layout 2 archive's index is checked by its own checksum).
ZOK_API std::vector<MemberInfo> list_archive_members(std::string_view input);

// Added in 1.3.0, with the list_archive() below:
// Moves the input up to n bytes on without handing them over (a seek, where the input is a
// file); returns how many it moved, fewer only at the input's end. A failure throws.
using SkipFn = std::function<std::uint64_t(std::uint64_t n)>;
// What list_archive() and list_archive_members() give, of an input read forward: the
// archives' own frames and the headers of their zstd frames and blocks are read, the rest is
// skipped with skip (read and dropped without it), so that an archive of gigabytes is listed
// from a few kilobytes. The checks and Errors are theirs but for the payload checksums,
// which need the payloads read (unarchive() checks them).
struct ArchiveListing {
  std::vector<ArchiveInfo> archives;
  std::vector<MemberInfo> members;
};
ZOK_API ArchiveListing list_archive(const ReadFn& read, const SkipFn& skip = {});

}  // namespace v1
}  // namespace zok
