// The commands of the table (options.h), each given its parsed line.
#pragma once

#include <cstdio>

#include "options.h"

namespace cli {

int results(const command_line& line, FILE* out, FILE* err);
int verify(const command_line& line, FILE* out, FILE* err);
int new_key(const command_line& line, FILE* out, FILE* err);
int protocol(const command_line& line, FILE* out, FILE* err);

// The values the protocol's options take.
bool is_registered(const char* value);  // 1 to 999999999
bool is_rule(const char* value);        // voters, registered, two-thirds, more-for
bool is_seats(const char* value);       // 1 to 32
bool is_quorum(const char* value);      // 0 to 100, one decimal at most: 50, 66,7, 66.7
bool is_signers(const char* value);     // 0 to 50
bool is_protocol_format(const char* value);  // text, pdf

// The summed totals (counts.h) against a plan of them in a CSV file of the
// columns --format csv writes: each difference on out; 0 when all agree, 1
// when any differ, 2 for a plan that cannot be read or is not such a file.
int compare_with_plan(const char* plan, FILE* out, FILE* err);

// What --format names: 0 text, 1 csv, 2 json; -1 for none of them.
int format_named(const char* value);

// 0 once everything written has reached out; else the message and 2.
int output_done(FILE* out, FILE* err);

}  // namespace cli
