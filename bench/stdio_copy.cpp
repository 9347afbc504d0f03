// The floor of any transform that moves every byte through stdio one at a time: a plain
// copy with getc_unlocked/putc_unlocked on the same 32,767-byte stream buffers as zok.
// bench/speed times it beside cat, whose copy never leaves the kernel.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stdio_copy INPUT OUTPUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) {
    std::perror("stdio_copy");
    return 1;
  }
  std::setvbuf(in, nullptr, _IOFBF, 32767);
  std::setvbuf(out, nullptr, _IOFBF, 32767);
  for (int c = getc_unlocked(in); c != EOF; c = getc_unlocked(in)) {
    if (putc_unlocked(c, out) == EOF) {
      std::perror("stdio_copy");
      return 1;
    }
  }
  return std::ferror(in) != 0 || std::fclose(out) != 0 ? 1 : 0;
}
