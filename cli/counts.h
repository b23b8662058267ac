// The count files a command is given: each found (a file, or the count file
// of a directory), read once through the file layer and parsed as the
// program parses it, checked, and then checked against the others.
#pragma once

#include <cstdio>

#include "count_file.h"
#include "evidence.h"

namespace cli {

constexpr int max_machines = 4096;
constexpr int status_check_said = 3;

struct machine {
  const char* path;  // as given
  const char* leaf;  // the count file in the directory path (leaf_name), or nullptr: path is the file
  char leaf_name[24];
  bool count_head;   // the file begins as a count file, whatever its faults
  unsigned long long dev, ino;
  record::machine_state state;
  int format;             // of the count file: 1 has neither fingerprint nor key
  char public_key[65];    // hex; "" for a file that is not signed
  char key_shown[20];     // the key's fingerprint as people compare it
  bool trial;             // a trial election's count
  record::ballot_totals totals;
};
extern machine machines[max_machines];
// What each one's log and the commission's keys say of it, in the same order.
extern evidence machine_evidence[max_machines];
extern int machine_count;

// The ballot every file holds (that of the first), with the sums of all,
// and its fingerprint (worked out for a file of format 1, which states none).
extern record::ballot ballot;
extern char ballot_fingerprint[65];
extern char ballot_shown[20];

// Whether the command takes a trial election's counts (--trial), and only
// those: a directory's count file is then its vokar.trial (or an ended
// vokar.trial.old...). Set before take_counts or read_count.
extern bool trial_counts;
// A count file of the other election than the command takes, or of another
// than one given before it: said on err, naming both where there are two;
// true when it is refused so. Reset by forget_modes.
bool refused_for_mode(const machine& m, bool is_trial, FILE* err);
void forget_modes();

// Finds, reads and checks each path, and sums what they hold; with the
// commission's keys read (commission_keys), every file signed by one of
// them, each at most once, and each of them signing one. Every fault said
// on err. The status: 0, 1 a check failed, 2 a path could not be read.
int take_counts(char* const* paths, int count, FILE* err);

// The file of a machine, as the path was given ("m1/vokar.sav" for "m1").
void put_file_name(FILE* f, const machine& m);

// One count file: the path's own, or its directory's only one (m.leaf; or
// that leaf of the directory when m.leaf is given), read whole
// through one descriptor of the file layer, whose device and inode go to
// m. 0 once parsed into `into`, its fingerprint that of its ballot (worked
// out for a file of format 1, which states none); 1 for a file that is not
// a good count file, why in `fault`; 2 for one that cannot be read, said on
// err (a directory holding several count files among them);
// status_check_said for a directory with only the other election's counts,
// said on err (a refusal: status 1).
int read_count(machine& m, record::count_record& into, record::count_error& fault, FILE* err);
// Why a file is not read, or not taken (code page 866); count_head: the
// file begins as a count file (machine::count_head), else a fault of its
// CRC-32 or head says it is none.
const char* why_not_opened(int error);
const char* why_refused(record::count_fault fault, bool count_head = true);
// "строка N: why" for a fault with a line.
void fault_text(const record::count_error& fault, char* into, int size);
// A key's fingerprint: of its 32 bytes, as people are shown it.
void key_shown_form(const char* public_key, char (&shown)[20]);

}  // namespace cli
