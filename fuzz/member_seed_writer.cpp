// Writes the archive fuzzer's seeds of many members into a directory: archives as zokz
// writes them, but of 1 KiB members, so that each is a few KiB and the fuzzer reaches the
// member reader thousands of times a second; and archives of one payload in layout 1, which
// earlier releases wrote and every reader restores. Usage: member_seed_writer <directory>
#include <zok/zok.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>

#include "archive/archive_writer.h"
#include "archive/member_writer.h"
#include "archive_fuzz_support.h"

namespace {

constexpr std::size_t kSeedMember = 1024;

std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

zok::ArchiveOptions seed_options() {
  zok::ArchiveOptions options;
  options.dictionary = &zok::fuzzing::archive_dictionary();
  options.level = 3;
  return options;
}

// The layout 1 archives of inputs, one after another.
void write_layout1_seed(const std::string& path, std::initializer_list<std::string> inputs) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& input : inputs)
    out << zok::archiving::make_archive(input, seed_options(), zok::archiving::kFormatVersion)
               .bytes;
}

void write_seed(const std::string& path, const std::string& input) {
  const zok::ArchiveOptions options = seed_options();
  std::ofstream out(path, std::ios::binary);
  zok::archiving::write_archive(
      zok::fuzzing::reader_of(input, 1000),
      [&](std::string_view part) {
        out.write(part.data(), static_cast<std::streamsize>(part.size()));
      },
      options, nullptr, kSeedMember);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: member_seed_writer <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::ifstream in(ZOK_FUZZ_LEXICON, std::ios::binary);
  std::string words;
  for (std::string word; std::getline(in, word) && words.size() < 3000;) words += word + " the\n";
  std::string crlf = words.substr(0, 600);
  crlf.resize(crlf.rfind('\n') + 1);
  while (crlf.size() < 1400) crlf += "\r\n";
  write_seed(dir + "/members-text", words);
  write_seed(dir + "/members-stored", noise(2500, 1));
  write_seed(dir + "/members-mixed", words.substr(0, 1500) + noise(1200, 2) + words.substr(0, 900));
  write_seed(dir + "/members-crlf-at-a-cut", crlf + words.substr(0, 700));
  write_layout1_seed(dir + "/layout1-text", {words.substr(0, 800)});
  write_layout1_seed(dir + "/layout1-crlf", {crlf});
  write_layout1_seed(dir + "/layout1-text-then-stored", {words.substr(0, 500), noise(600, 3)});
  return 0;
}
