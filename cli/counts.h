// The count files a command is given: each found (a file, or the count file
// of a directory), read by the program's own reader, checked, and then
// checked against the others.
#pragma once

#include <cstdio>
#include <sys/types.h>

#include "evidence.h"
#include "vokar.h"

namespace cli {

constexpr int max_machines = 4096;

struct machine {
  const char* path;  // as given
  const char* leaf;  // the count file in the directory path (leaf_name), or nullptr: path is the file
  char leaf_name[16];
  dev_t dev;
  ino_t ino;
  app::machine_state state;
  int format;             // of the count file: 1 has neither fingerprint nor key
  char public_key[65];    // hex; "" for a file that is not signed
  char key_shown[20];     // the key's fingerprint as people compare it
  app::ballot_totals totals;
};
extern machine machines[max_machines];
// What each one's log and the commission's keys say of it, in the same order.
extern evidence machine_evidence[max_machines];
extern int machine_count;

// The ballot every file holds (that of the first), with the sums of all,
// and its fingerprint (worked out for a file of format 1, which states none).
extern app::ballot ballot;
extern char ballot_fingerprint[65];
extern char ballot_shown[20];

// Finds, reads and checks each path, and sums what they hold; with the
// commission's keys read (commission_keys), every file signed by one of
// them, each at most once, and each of them signing one. Every fault said
// on err. The status: 0, 1 a check failed, 2 a path could not be read.
int take_counts(char* const* paths, int count, FILE* err);

// The file of a machine, as the path was given ("m1/vokar.sav" for "m1").
void put_file_name(FILE* f, const machine& m);

// One count file: the path's own, or its directory's only one (m.leaf); its
// device and inode in m. The descriptor, or -1 with the fault said on err
// (a directory holding several count files among them).
int open_count(machine& m, FILE* err);
// The count file read through the descriptor (closed), so that the file read
// is the one opened; false with app::count_fault_found and the errno.
bool read_opened(int fd, app::count_record& into, int& error);
// Why a file is not read, or not taken (code page 866); count_head: the
// file begins as a count file (begins_as_count_file), else a fault of its
// CRC-32 or head says it is none.
const char* why_not_opened(int error);
const char* why_refused(app::count_fault fault, bool count_head = true);
// A key's fingerprint: of its 32 bytes, as people are shown it.
void key_shown_form(const char* public_key, char (&shown)[20]);

}  // namespace cli
