// zokz: zok's transform and zstd in one command, with zstd's command line.
#include "zokz/zokz_run.h"

int main(int argc, char** argv) {
  return zokz::run_zokz(argc, argv);
}
