// The zok command line: one run, from the options to the exit status. main() only calls
// run(); tests call it in-process with their own streams.
#pragma once

#include <cstdio>

namespace zok::cli {

// Runs `zok [options] <input_file> <output_file>` with progress lines to out and error
// messages to err (or out, where the message belongs on standard output; everything goes
// to err when the data goes to standard output or a device); returns the exit status:
// 0 success, 1 failure or refused arguments, 2 corrupt transformed file.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace zok::cli
