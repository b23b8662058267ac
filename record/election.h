// The election's record as values: a ballot (what it asks and what the
// voters answered) and where a machine stands. The program's store is one
// such ballot; a count file is read into another.
#pragma once

namespace record {

constexpr int max_topics = 4;
constexpr int max_candidates = 32;
constexpr int title_size = 44;  // 43 characters and the NUL
constexpr int name_size = 92;   // 91 characters and the NUL

struct ballot_definition {
  short nspiska;                                     // topics in use, 0 to 4
  short n[max_topics];                               // candidates of each topic, 0 to 32
  char zag_spiska[max_topics][title_size];           // topic titles
  char kand[max_topics][max_candidates][name_size];  // candidate names
};
// Totals and the voter count are held wider than 16 bits, so that they
// cannot wrap however long the election runs.
struct ballot_totals {
  int sumyes[max_topics][max_candidates];   // ballots marked for
  int sumno[max_topics][max_candidates];    // ballots marked against
  int sumvozd[max_topics][max_candidates];  // ballots marked abstain
  int nvokar;                               // ballots cast
};
struct ballot {
  ballot_definition definition;
  ballot_totals totals;
};

// The most that any count may reach, written or read: no ballot is taken
// beyond it, and no total exceeds nvokar.
constexpr int most_count = 999999999;

// Where the machine stands, kept with the count: a restart finds a machine
// that was locked, or had a voter in the booth, at the lock.
enum class machine_state : short { menu = 0, booth = 1, locked = 2 };

// A ballot is trusted only within its sizes: counts read through these
// never lead outside its arrays, whatever it holds.
int within(int value, int limit);  // value kept to 0..limit
int topics(const ballot_definition& d);           // topics in use, 0 to max_topics
int candidates(const ballot_definition& d, int j);  // of topic j; 0 for a topic not in use

// Titles and names, wherever they come from (vokar.dat, the keyboard,
// vokar.sav), hold no control byte: it would shift the report's columns,
// ring the bell or drive the printer.
bool is_control_byte(int c);

// Every title as a fresh program holds it: 43 blanks.
void blank_titles(ballot_definition& d);

}  // namespace record
