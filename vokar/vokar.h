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

// Back to the values of a freshly loaded program.
void reset_store();

// ---- The program and its jobs -----------------------------------------------

int main();
void vvod_id();  // defining the ballot
void vokar();    // one voter's ballot, cast, then the operator lock
void otchet();   // the results report

// Reads VOKAR_UNLOCK; false, with a message on standard error, for a bad value.
bool read_unlock_setting();
// False, with a message on standard error, for a VOKAR_PRINTER that can never work.
bool read_printer_setting();

}  // namespace app
