// The ballot application: the ballot store, the main menu and its jobs.
#pragma once

#include <cstdio>

namespace app {

// ---- The ballot store -------------------------------------------------------

constexpr int max_topics = 4;
constexpr int max_candidates = 32;
constexpr int title_size = 44;  // 43 characters and the NUL
constexpr int name_size = 92;   // 91 characters and the NUL

extern short y, x;              // anchor row and column of the main menu box
extern char* zag_spiska[max_topics];  // topic titles; the pointers never change
extern short nspiska;           // topics in use, 0 to 4
extern short n[max_topics];     // candidates of each topic, 0 to 32
extern char kand[max_topics][max_candidates][name_size];  // candidate names
// Totals and the voter count are held wider than 16 bits, so that they
// cannot wrap however long the election runs.
extern int sumyes[max_topics][max_candidates];   // ballots marked for
extern int sumno[max_topics][max_candidates];    // ballots marked against
extern int sumvozd[max_topics][max_candidates];  // ballots marked abstain
extern int nvokar;              // ballots cast
extern FILE* C;                 // the current stream of a job
extern FILE* C1;                // the file a job is writing
extern short l;                 // the menu row to repaint as not selected

// The operator's unlock code, from the setting VOKAR_UNLOCK.
extern short unlock_code;
constexpr short default_unlock_code = 4082;  // VOKAR_UNLOCK unset

// The store is trusted only within its sizes: counts read through these
// never lead outside its arrays, whatever the store holds.
int within(int value, int limit);  // value kept to 0..limit
int topics();                      // topics in use, 0 to max_topics
int candidates(int j);             // of topic j, 0 to max_candidates; 0 for a topic not in use

// Titles and names, wherever they come from (vokar.dat, the keyboard,
// vokar.sav), hold no control byte: it would shift the report's columns,
// ring the bell or drive the printer.
bool is_control_byte(int c);
// The ballot shows a name in a field of this many characters: two names of
// one topic that agree that far cannot be told apart there.
constexpr int name_field = 25;
bool looks_alike(const char* name, const char* other);

// Every title as a fresh program holds it: 43 blanks.
void blank_titles();
// Back to the values of a freshly loaded program.
void reset_store();

// ---- The count on disk: vokar.sav ------------------------------------------

// Where the machine stands, kept with the count: a restart finds a machine
// that was locked, or had a voter in the booth, at the lock.
enum class machine_state : short { menu = 0, booth = 1, locked = 2 };
extern machine_state state;
extern int wrong_codes;   // wrong codes typed at the lock since it last opened
extern bool save_failed;  // the last change of the store is not on the disk

// At start, before the count is read: only one program keeps the count of a
// directory, so that two cannot write over each other's. False, with a
// message on standard error naming the other's process, when one does.
bool hold_count();
// Writes the whole store to vokar.sav, replacing it whole; false when it is
// not on the disk.
bool save_count();
enum class restore_outcome { nothing, taken, damaged, unreadable };
// At start: the store as vokar.sav holds it (or, when it is missing, a whole
// vokar.sav.tmp, which becomes vokar.sav). A damaged file is moved to a free
// name (damaged_kept_as) and the store is left as it is; one that cannot be
// read is left where it is, with a message on standard error.
restore_outcome restore_count();
// The end of the count, at the exit: vokar.sav becomes vokar.old.
void end_count();

// What a count file holds.
struct count_record {
  machine_state state;
  int wrong_codes;
  int nvokar;
  short nspiska;
  short n[max_topics];
  char titles[max_topics][title_size];
  char kand[max_topics][max_candidates][name_size];
  int sumyes[max_topics][max_candidates], sumno[max_topics][max_candidates],
      sumvozd[max_topics][max_candidates];
};
// Reads a count file; false for one that is damaged, cut short or not there.
bool read_count(const char* name, count_record& into);

// Notes for the main menu, shown once: the voters restored at start (-1:
// none), the name a damaged count file was kept under ("": none).
extern int restored_voters;
extern char damaged_kept_as[16];

// ---- The program and its jobs -----------------------------------------------

int main();
void vvod_id();  // defining the ballot
void vokar();    // one voter's ballot, cast, then the operator lock
void otchet();   // the results report
// The lock screen for a machine that was locked, or had a voter in the
// booth, when the program last ended; only the unlock code leads on.
void lock_again();
// Wrong codes typed at the lock that last opened, for the main menu's note.
extern int wrong_codes_seen;

// Reads VOKAR_UNLOCK; false, with a message on standard error, for a bad value.
bool read_unlock_setting();
// False, with a message on standard error, for a VOKAR_PRINTER that can never work.
bool read_printer_setting();

}  // namespace app
