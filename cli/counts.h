// The count files a command is given: each found (a file, or the count file
// of a directory), read once through the file layer and parsed as the
// program parses it, checked, and then checked against the others.
#pragma once

#include <cstdio>

#include "count_file.h"

namespace cli {

constexpr int max_machines = 4096;

struct machine {
  const char* path;  // as given
  const char* leaf;  // the count file in the directory path, or nullptr: path is the file
  unsigned long long dev, ino;
  record::machine_state state;
  int format;             // of the count file: 1 has neither fingerprint nor key
  char public_key[65];    // hex; "" for a file that is not signed
  char key_shown[20];     // the key's fingerprint as people compare it
  record::ballot_totals totals;
};
extern machine machines[max_machines];
extern int machine_count;

// The ballot every file holds (that of the first), with the sums of all,
// and its fingerprint (worked out for a file of format 1, which states none).
extern record::ballot ballot;
extern char ballot_fingerprint[65];
extern char ballot_shown[20];

// Finds, reads and checks each path, and sums what they hold; every fault
// said on err. The status: 0, 1 a check failed, 2 a path could not be read.
int take_counts(char* const* paths, int count, FILE* err);

// The file of a machine, as the path was given ("m1/vokar.sav" for "m1").
void put_file_name(FILE* f, const machine& m);

// One count file: the path's own, or its directory's (m.leaf), read whole
// through one descriptor of the file layer, whose device and inode go to
// m. 0 once parsed into `into`, its fingerprint that of its ballot (worked
// out for a file of format 1, which states none); 1 for a file that is not
// a good count file, why in `fault`; 2 for one that cannot be read, said on
// err.
int read_count(machine& m, record::count_record& into, record::count_error& fault, FILE* err);
// Why a file is not read, or not taken (code page 866).
const char* why_not_opened(int error);
const char* why_refused(record::count_fault fault);
// "строка N: why" for a fault with a line.
void fault_text(const record::count_error& fault, char* into, int size);
// A key's fingerprint: of its 32 bytes, as people are shown it.
void key_shown_form(const char* public_key, char (&shown)[20]);

}  // namespace cli
