// The count files a command is given: each found (a file, or the count file
// of a directory), read by the program's own reader, checked, and then
// checked against the others.
#pragma once

#include <cstdio>
#include <sys/types.h>

#include "vokar.h"

namespace cli {

constexpr int max_machines = 4096;

struct machine {
  const char* path;  // as given
  const char* leaf;  // the count file in the directory path, or nullptr: path is the file
  dev_t dev;
  ino_t ino;
  app::machine_state state;
  int format;             // of the count file: 1 has neither fingerprint nor key
  char public_key[65];    // hex; "" for a file that is not signed
  char key_shown[20];     // the key's fingerprint as people compare it
  char log_head[65];      // the hash of the log's line at the last save; "" for none
  app::ballot_totals totals;
};
extern machine machines[max_machines];
extern int machine_count;

// The ballot every file holds (that of the first), with the sums of all,
// and its fingerprint (worked out for a file of format 1, which states none).
extern app::ballot ballot;
extern char ballot_fingerprint[65];
extern char ballot_shown[20];

// Finds, reads and checks each path, and sums what they hold; every fault
// said on err. The status: 0, 1 a check failed, 2 a path could not be read.
int take_counts(char* const* paths, int count, FILE* err);

// The file of a machine, as the path was given ("m1/vokar.sav" for "m1").
void put_file_name(FILE* f, const machine& m);

// One count file: the path's own, or its directory's (m.leaf); its device
// and inode in m. The descriptor, or -1 with the fault said on err.
int open_count(machine& m, FILE* err);
// The count file read through the descriptor (closed), so that the file read
// is the one opened; false with app::count_fault_found and the errno.
bool read_opened(int fd, app::count_record& into, int& error);
// Why a file is not read, or not taken (code page 866).
const char* why_not_opened(int error);
const char* why_refused(app::count_fault fault);
// A key's fingerprint: of its 32 bytes, as people are shown it.
void key_shown_form(const char* public_key, char (&shown)[20]);

}  // namespace cli
