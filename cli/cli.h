// The command line's side of the program, beside the full screen: the
// answers to --help and --version, and the commands that read what the
// program wrote in a directory (`results`, `verify`). Nothing here writes or
// changes those files.
#pragma once

#include <cstdio>

namespace cli {

// Runs a command line (argv[0] the program's name, then at least one
// argument); the exit status: 0 done, 1 a check failed, 2 bad usage or input
// that cannot be read. Answers go to out, messages to err.
int run(int argc, char** argv, FILE* out, FILE* err);

}  // namespace cli
