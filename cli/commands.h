// The commands, and what they share about their command lines.
#pragma once

#include <cstdio>

namespace cli {

// Each takes the arguments after its own name.
int results(int argc, char** argv, FILE* out, FILE* err);
int verify(int argc, char** argv, FILE* out, FILE* err);
int protocol_command(int argc, char** argv, FILE* out, FILE* err);

// A command line that cannot be run: why (code page 866) and what was
// given, then the short usage, on err; the status for it, 2.
int usage_error(FILE* err, const char* why866, const char* given);
// 0 once everything written has reached out; else the message and 2.
int output_done(FILE* out, FILE* err);

}  // namespace cli
