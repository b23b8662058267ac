// What the commands judge beyond each count file alone: one count a
// directory, the commission's keys, copies of one machine's count, the state
// each count was left in, and a file that is no count file at all.
#pragma once

#include <cstdio>

#include "count_file.h"
#include "key_list.h"
#include "machine_facts.h"

namespace cli {

// One count file taken, as far as these checks need it.
struct evidence {
  const char* path;       // as given
  const char* leaf;       // the count file in the directory path, or nullptr
  char log_head[65];      // as the count file records it, "" for none
  char public_key[65];    // "" for an unsigned file
  char key_shown[20];
  int voters;
  log_facts log;          // of vokar.log beside it
  count_state state;
};

// ---- Files beside a count ------------------------------------------------------------

// vokar.log beside the count file (in its directory, or beside the file given).
const char* log_beside(const char* path, const char* leaf);
// The count file's path as given and its leaf, into a buffer.
const char* count_file_name(const char* path, const char* leaf);
// What the log beside a count says of it, and the state it was left in, into e.
void learn(evidence& e, const record::count_record& r);

// Whether a file's bytes begin as a count file does: a file refused for its
// CRC-32 that does not is no count file at all (a log, a report).
bool begins_as_count_file(const char* bytes, int length);

// ---- One count a directory -----------------------------------------------------------

// A directory with more than one count file (vokar.sav, vokar.old, ...):
// each named with its voters, its last ballot's time and its state, on err.
void refuse_several_counts(FILE* err, const char* path, const directory_counts& found);

// ---- The commission's keys -------------------------------------------------------------

extern key_list commission_keys;
// Each --key FILE read into commission_keys; 0, or 2 with the fault said.
int read_key_files(const char* const* files, int count, FILE* err);
// The listed key that signed e (marked as its signer, index i), or why not:
// nullptr when it is listed and not used yet, else the fault (code page 866)
// with the other file that key signed in *other.
const char* key_fault(const evidence& e, int i, const evidence* all, const evidence** other);
// The key of a listed machine that no count file was signed with: its
// index from `from` on, or -1.
int next_missing_key(int from);

// ---- Copies ----------------------------------------------------------------------------

// The earlier count file that is the same machine's as all[i], or nullptr;
// why, in code page 866, in *why.
const evidence* same_machine_before(const evidence* all, int i, const char** why);

}  // namespace cli
