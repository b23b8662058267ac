// The command line's table: one row a command, with its options, its usage
// line and its help; and the one parser of its arguments. The rows' texts
// are English messages (lang::N_: ASCII, so code page 866 too), said in the
// operator's language through lang::tr866.
#pragma once

#include <cstdio>

namespace cli {

constexpr int max_paths = 4096;
constexpr int max_options = 10;

struct option {
  const char* name;          // "--format"
  bool takes_value;          // "--format csv" or "--format=csv"; else a flag
  bool repeats;              // given as often as wanted, each value kept ("--key a --key b")
  const char* missing866;    // why, when the value is not there
  bool (*valid)(const char* value);  // nullptr: any value
  const char* invalid866;    // why, before the value, when it is not valid
};

// What the parser found: each option's value in the order of the row's
// options ("" for a flag given, nullptr for one not given; the last of an
// option that repeats), every value of each in order, and the paths.
struct command_line {
  const char* values[max_options];
  const char* const* every[max_options];
  int times[max_options];
  char* const* paths;
  int count;
};

struct command {
  const char* name;       // "results", "--new-key"
  const char* usage866;   // "vokar results [...] PATH..."; nullptr: shown with the row before
  const char* help866;    // its lines in --help; nullptr: none
  option options[max_options];
  int option_count;
  int least_paths, most_paths;
  const char* no_path866;   // why, when fewer paths than least_paths were given
  const char* too_many866;  // why, when more than most_paths were given
  int (*run)(const command_line& line, FILE* out, FILE* err);
  const char* details866;  // more of --help after the command's name; nullptr: none
};

// The commands, in the order of the usage and the help.
extern const command commands[];
extern const int command_count;

// The arguments after a command's name into `into`; 0, or the usage error
// said on err and its status, 2.
int parse_line(const command& c, int argc, char** argv, command_line& into, FILE* err);
// Whether "--help" stands among a command's options (before "--").
bool asks_for_help(int argc, char** argv);
// The command's own usage and help (--help after its name), on out; the status.
int command_help(const command& c, FILE* out, FILE* err);

// A command line that cannot be run: why (code page 866) and what was
// given, then the usage of the command (nullptr: of every command), on
// err; the status for it, 2.
int usage_error(FILE* err, const command* c, const char* why866, const char* given);

}  // namespace cli
