// The commands of the table (options.h), each given its parsed line.
#pragma once

#include <cstdio>

#include "options.h"

namespace cli {

int results(const command_line& line, FILE* out, FILE* err);
int verify(const command_line& line, FILE* out, FILE* err);
int new_key(const command_line& line, FILE* out, FILE* err);

// What --format names: 0 text, 1 csv, 2 json; -1 for none of them.
int format_named(const char* value);

// 0 once everything written has reached out; else the message and 2.
int output_done(FILE* out, FILE* err);

}  // namespace cli
