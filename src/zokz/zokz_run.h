// One run of zokz: the jobs its command line makes (one per input), done on worker threads
// that share one dictionary, their outputs written and their messages printed in the order
// of the inputs.
#pragma once

namespace zokz {

// The exit status: 0 when every input was handled, 1 otherwise.
int run_zokz(int argc, const char* const* argv);

}  // namespace zokz
