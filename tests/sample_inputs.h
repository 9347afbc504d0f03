// Inputs that every transform test can use, made from nothing but the code: edge cases of
// the scanner, the case swap, the EOL coder and binary stretches, and a generated text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace zok::test {

// Builds test inputs as byte strings in memory, so that a failing case can be repeated on any
// machine: nothing here reads a file, a clock or a random device. Small helpers and two generators
// return whole strings, and the list at the end ties a printable name to a function that makes the
// input. A test walks the list, calls the function when it needs the bytes and shows the name when
// it fails. The generators keep their state in local variables, so no call depends on an earlier
// one.
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The step of the generators of the tests: a linear congruential sequence, the same on
// every platform.
inline std::uint32_t next_seed(std::uint32_t seed) {
  return seed * 1664525u + 1013904223u;
}

// Words, separators and line ends drawn from a fixed sequence: long EOL streams, every
// kind of line end, capitals and sentence ends.
inline std::string generated_text(int separators) {
  static const char* const words[] = {
      "the", "cat",   "xyzzy",  "Hello", "WORLD",      "e.g.",      "you.", "know?",
      "42",  "there", "ABCdef", "a",     "\"Quoted\"", "camelCase", "it's", "thereafter"};
  static const char* const gaps[] = {" ", "\n", " ", "\n", "  ", "\r\n", " \n", "\t", ", "};
  std::string out;
  std::uint32_t x = 2024;
  auto next = [&x] {
    x = next_seed(x);
    return x >> 8;
  };
  for (int i = 0; i < separators; ++i) {
    out += words[next() % std::size(words)];
    out += gaps[next() % std::size(gaps)];
  }
  return out;
}

// n bytes from 128 to 255 drawn from seed: bytes that open raw stretches once the escaped
// kinds outnumber the text before them.
inline std::string binary_bytes(int n, std::uint32_t seed) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(128 + ((seed >> 16) & 127)));
  }
  return out;
}

// Counting up and then down gives 512 bytes with 255 twice in the middle and 0 at both ends, so
// each value is met with different neighbours.
inline std::string all_byte_values() {
  std::string out;
  for (int b = 0; b < 256; ++b) out.push_back(static_cast<char>(b));
  for (int b = 255; b >= 0; --b) out.push_back(static_cast<char>(b));
  return out;
}

// About 150 KB laid out as a compiled program is: a header, machine code drawn from the
// bytes compilers use most, zero padding, tables of little-endian addresses and a string
// table of names and messages. Binary stretches with text inside, the same on every
// machine.
inline std::string program_like_bytes() {
  static const unsigned char kCode[] = {0x48, 0x89, 0x8b, 0x0f, 0x00, 0xff, 0xe8, 0xc3, 0x83,
                                        0x85, 0x74, 0x75, 0x44, 0x24, 0x4c, 0x8d, 0x31, 0xc0,
                                        0x41, 0x5d, 0x55, 0x53, 0xeb, 0x01, 0xf7, 0x39};
  static const char* const kStrings[] = {"memcpy",
                                         "__libc_start_main",
                                         "_ZNSt6vectorIiSaIiEE9push_backEv",
                                         "Cannot open file",
                                         "usage: prog [OPTION]... [FILE]...",
                                         "--help",
                                         "write error",
                                         "GLIBC_2.34",
                                         ".text",
                                         "The file is not a regular file.\n",
                                         "%s: %s\n",
                                         "en_US.UTF-8"};
  std::uint32_t x = 1953;
  auto next = [&x] {
    x = next_seed(x);
    return x >> 8;
  };
  std::string out =
      "\x7f"
      "ELF\x02\x01\x01";
  out.resize(64, '\0');
  std::uint64_t address = 0x401000;
  while (out.size() < 150000) {
    for (int i = 0; i < 12000; ++i) {
      out.push_back(static_cast<char>(next() % 4 == 0 ? next() : kCode[next() % std::size(kCode)]));
    }
    out.append(next() % 4096, '\0');
    for (int i = 0; i < 600; ++i) {
      address += 8 + next() % 64;
      for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>(address >> (8 * k)));
    }
    for (int i = 0; i < 60; ++i) {
      out += kStrings[next() % std::size(kStrings)];
      out.push_back('\0');
    }
  }
  return out;
}

struct Input {
  // Becomes part of a test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Called by the test itself, so building the list does not build the large inputs.
  std::function<std::string()> make;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Input.
inline void PrintTo(const Input& input, std::ostream* os) {
  *os << input.name;
}

// The list is a local static, built on the first call, so other files can use it while their own
// globals are being initialised.
inline const std::vector<Input>& sample_inputs() {
  // Letter runs are cut into pieces of 1023. The lengths 1023 and 2046 end a piece exactly where
  // the next character starts, and 2500 gives pieces of 1023, 1023 and 454.
  static const std::vector<Input> inputs = {
      {"empty", [] { return std::string(); }},
      {"one_byte", [] { return std::string("x"); }},
      {"one_zero_byte", [] { return bytes({0}); }},
      {"case_swap", [] { return std::string("Hello. World is big. the end"); }},
      {"case_swap_quotes", [] { return std::string("end. \"the\" x. (y) z.\n. . .a! ?B"); }},
      {"eg", [] { return std::string("e.g. x"); }},
      {"capitals", [] { return std::string("camelCase ABCdef A AbCd ABc aBC I'm OK. XYZthe"); }},
      {"dictionary_words", [] { return std::string("you know the cat sat there, THE You\n"); }},
      {"upper_dictionary_words", [] { return std::string("THEyou YOUthe THERE'S ATHE theYOU"); }},
      {"prefixes", [] { return std::string("thereafter Thereafter THEREAFTER xthe"); }},
      {"run_2500", [] { return std::string(2500, 'q'); }},
      {"run_2500_dictionary_prefix", [] { return std::string(2500, 'a'); }},
      {"upper_run_2500", [] { return std::string(2500, 'B'); }},
      {"upper_1023_cd", [] { return std::string(1023, 'B') + "cd"; }},
      {"upper_1023_Cd", [] { return std::string(1023, 'B') + "Cd"; }},
      {"upper_2046_cd", [] { return std::string(2046, 'B') + "cd"; }},
      {"first_upper_1023_cd", [] { return std::string("A") + std::string(1022, 'b') + "cd"; }},
      {"upper_1023_space_cd", [] { return std::string(1023, 'B') + " cd"; }},
      {"control_bytes",
       [] {
         // Split at each escape: "\x05b" in one literal would be the single byte 0x5B.
         return std::string(
             "a\x05"
             "b\x06"
             "c\x07"
             "d\x08"
             "e\x0b"
             "f\x0c"
             "g");
       }},
      {"control_bytes_in_text",
       [] { return std::string(40, 'w') + " \x05\x06\x07\x08\x0b\x0c end"; }},
      {"all_byte_values", all_byte_values},
      {"all_byte_values_after_text", [] { return std::string(300, 'k') + all_byte_values(); }},
      {"ends_in_255", [] { return std::string("text\xff"); }},
      {"ends_in_255_after_text", [] { return std::string(100, 'z') + " \xff"; }},
      {"ends_in_escape_7", [] { return std::string("a\x07"); }},
      {"ends_in_prefix_byte", [] { return std::string(100, 'z') + " \xea"; }},
      {"raw_stretches",
       [] {
         // Nine bytes lie between the first two binary bytes, which keeps a raw stretch open, and
         // ten follow the second, which ends it before the '#'.
         return std::string("\x01") +
                "123456789\x02"
                "abcdefghij#" +
                "text after. "
                "\x80\x81 ab\ncd\r\n\x07\x07 1234567890 the end\n";
       }},
      {"lf", [] { return std::string("a\nb"); }},
      {"crlf", [] { return std::string("a\r\nb"); }},
      {"crlf_then_lf", [] { return std::string("a\r\nb\nccc d\r\ne\n\nf\r\n"); }},
      {"lf_then_crlf", [] { return std::string("a\nb\r\nccc d\n\r\n\r\r\n"); }},
      {"lone_cr", [] { return std::string("a\rb c\nd\r"); }},
      {"ends_in_space", [] { return std::string("a b\nc "); }},
      {"ends_in_lf", [] { return std::string("a b\n"); }},
      {"ends_in_crlf", [] { return std::string("a\r\n"); }},
      {"only_line_ends", [] { return std::string("\n\n\r\n \n"); }},
      {"two_spaces", [] { return std::string("a  b\nc   d"); }},
      {"no_line_break", [] { return std::string("the cat sat on the mat"); }},
      {"long_lines", [] { return repeat(std::string(100, 'l') + " the\n", 5); }},
      {"starts_like_magic", [] { return std::string("ZOK\xff the"); }},
      {"generated_text", [] { return generated_text(3000); }},
  };
  return inputs;
}

}  // namespace zok::test
