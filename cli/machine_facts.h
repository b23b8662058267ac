// What the command line learns of a machine beyond its count file: from
// the event log beside it (its first start, the last ballot of the count,
// whether the count was ended), and from the directory (which count files
// it holds).
#pragma once

#include "election.h"

namespace cli {

// ---- The log beside a count file ----------------------------------------------------

struct log_facts {
  bool read;                // the log was there and read to its end
  char first_line[65];      // SHA-256 of its first line (the machine's first start), "" for none
  char first_time[40];      // that line's time, as the log writes it
  char first_cast_time[40]; // of the count's first ballot_cast (after its election's count_empty), "" none
  char last_cast_time[40];  // of the count's last ballot_cast up to the line it records, "" none
  bool exit_after_head;     // after that line, with only reports and restarts between, the program
                            // left through the menu (or Esc there): the count was ended
  const char* recorded_head;  // the hash of the line the count records ("" none), nullptr not known
  bool head_found;          // that line was among the lines, or the count records none
  bool after_head_seen;     // the line that tells what followed it was seen
  bool cut_cast_pending;    // a cast or an end by a signal after that line: known to save nothing
                            // only once a new run follows it
  long long number;         // lines seen so far
  bool trial;               // the count is a trial's: only the trial's lines are its own, else only the real ones
};

// Before the first line: the hash the count file records of the log's last
// line at its save ("" when the log had none), nullptr when it records none
// (a count file of format 1).
// trial: the count is a trial election's, whose lines in the shared log
// carry "trial":true; the other election's lines are not the count's.
void begin_log_facts(log_facts& facts, const char* recorded_head, bool trial = false);
// Each line in turn, without its line feed.
void add_log_line(log_facts& facts, const char* line, int length);
// After the last line: a last ballot of no line the count records is none of its.
void end_log_facts(log_facts& facts);
// The whole file, read through the file layer; false (facts.read false)
// when it cannot be read.
bool read_log_facts(const char* name, const char* recorded_head, log_facts& facts, bool trial = false);

// Two count files are one machine's when they record the same log line
// (one count copied), or when their logs begin with the same line: the
// machine's first start, which no other machine wrote.
enum class sameness { none, log_head, first_start };
sameness same_machine(const char* head_a, const char* first_line_a, const char* head_b, const char* first_line_b);

// ---- The state a count was left in -------------------------------------------------

enum class count_state { ended, locked, menu, booth };
// A count file named vokar.sav is the count still under way: ending renames
// it. Otherwise the log says whether it was ended; without a log, its name
// (vokar.old, vokar.old2, ...) does.
count_state state_of(record::machine_state state, const char* file_name, const log_facts& facts);
// "ended", "locked", "menu", "booth": in JSON and CSV.
const char* state_key(count_state state);
// As the text says it (code page 866): "итоги закрыты", "итоги не закрыты: в меню" ...
const char* state_text(count_state state);
// The same in Russian whatever the locale, for a document that is Russian
// throughout (the protocol).
const char* state_text_in_russian(count_state state);

// ---- The count files of a directory -------------------------------------------------

// The count under way and the ended ones: vokar.sav, vokar.old, vokar.old2 ... vokar.old99;
// a trial's: vokar.trial, vokar.trial.old ... vokar.trial.old99.
constexpr int max_counts_in_directory = 100;
struct directory_counts {
  char names[max_counts_in_directory][24];
  int count;
};
// The base name of a path ("vokar.old2" of "m1/vokar.old2").
const char* base_name(const char* path);
// Whether a file name is one that ending a count gives.
bool ended_count_name(const char* name);
// Those of the directory, vokar.sav first, then in the order they were
// ended; false (errno) when a name is too long for a path.
bool find_counts(const char* directory, directory_counts& found, bool trial = false);

}  // namespace cli
