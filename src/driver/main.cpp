// The zok program.
#include <cstdio>

#include "driver/cli.h"

int main(int argc, char** argv) {
  return zok::cli::run(argc, argv, stdout, stderr);
}
