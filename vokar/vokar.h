// The ballot application: the ballot store, the main menu and its jobs.
//
// The program keeps the names it has always had; what they mean:
//   vvod        data entry: defining the ballot (vvod_id, vvod.cpp)
//   vokar       a voter's turn in the booth (vokar()), and the program itself
//   otchet      the results report (otchet.cpp)
//   spisok      a topic of the ballot, a list of candidates
//   nspiska     how many topics (lists) the ballot has
//   zag_spiska  the topics' titles (headings of the lists)
//   n[t]        how many candidates topic t has
//   kand        the candidates' names, by topic
//   sumyes      ballots marked for a candidate ("za")
//   sumno       ballots marked against ("protiv")
//   sumvozd     ballots marked abstain ("vozderzhalsya")
//   nvokar      ballots cast, the voters so far
//   punkt       an item of a menu, from 1
//   C, C1       the stream a job reads or writes, the file it is writing
//   y, x        where the main menu box stands; everything beside it is placed from it
#pragma once

#include <cstdio>

#include "count_file.h"
#include "election.h"

namespace app {

// ---- The ballot store -------------------------------------------------------

using record::max_topics;
using record::max_candidates;
using record::title_size;
using record::name_size;


// The ballot: what it asks (its definition) and what the voters answered
// (its totals). The store holds one; a count file is read into another; a
// definition typed or loaded, or totals summed, are taken by assignment.
// The store, under the names every job reads it by, and the rest of what
// a power-on finds, are in power_on.h, at the end of this header.
using record::ballot_definition;
using record::ballot_totals;
using record::ballot;
using record::most_count;

constexpr short default_unlock_code = 4082;  // VOKAR_UNLOCK unset (the setting: unlock_code)

// The store is trusted only within its sizes: counts read through these
// never lead outside its arrays, whatever the store holds.
using record::within;
int topics();                      // topics in use, 0 to max_topics
int candidates(int j);             // of topic j, 0 to max_candidates; 0 for a topic not in use

// Titles and names, wherever they come from (vokar.dat, the keyboard,
// vokar.sav), hold no control byte: it would shift the report's columns,
// ring the bell or drive the printer.
using record::is_control_byte;
// The ballot shows a name in a field of this many characters: two names of
// one topic that agree that far cannot be told apart there, nor two that
// differ only by Latin letters of a Cyrillic one's shape (Latin A, Cyrillic А).
constexpr int name_field = 25;
bool looks_alike(const char* name, const char* other);

// Every title as a fresh program holds it: 43 blanks.
using record::blank_titles;
// Everything a power-on finds (power_on.h) back to the values of a freshly
// loaded program, the event log's file left open: fresh_program closes it.
void reset_power_on_state();
// The whole program as freshly loaded: the store, the notes and the screen
// library's table of pages, which is set up again on the next paint. With a
// fresh in-memory PC it makes the machine as switched on (fresh_machine()
// in tests/fresh_machine.h).
void fresh_program();

// ---- The count on disk: vokar.sav ------------------------------------------

using record::machine_state;

// At start, before the count is read: only one program keeps the count of a
// directory, so that two cannot write over each other's. False, with a
// message on standard error naming the other's process, when one does.
bool hold_count();
// Writes the whole store to vokar.sav, replacing it whole; false when it is
// not on the disk.
bool save_count();
enum class restore_outcome { nothing, taken, damaged, unreadable, earlier };
// At start: the store as vokar.sav holds it (or, when it is missing, a whole
// vokar.sav.tmp, which becomes vokar.sav). A damaged file is moved to a free
// name (damaged_kept_as) and the store is left as it is; one that cannot be
// read, or an earlier count than the log shows was saved since, is left
// where it is, with a message on standard error (the start refused).
restore_outcome restore_count();
// The end of the count, at the exit: vokar.sav becomes the first free name
// of vokar.old, vokar.old2...; false when it stays (the next start resumes it).
bool end_count();

using record::count_fault;
using record::count_record;
using record::signature_check;
// Reads a count file; false for one that is damaged, cut short or not there,
// with why in count_fault_found and count_fault_line.
bool read_count(const char* name, count_record& into);


// ---- The trial election (vokar --trial) -----------------------------------------

// A trial keeps its count, its ended counts and its report under names of
// its own, so that neither election ever reads the other's files.
const char* count_file_name();    // vokar.sav; vokar.trial
const char* written_file_name();  // vokar.sav.tmp; vokar.trial.tmp
const char* ended_stem();         // vokar.old, vokar.old2...; vokar.trial.old...
const char* damaged_stem();       // vokar.bad...; vokar.trial.bad...
const char* report_file_name();   // vokar.rep; vokar.trial.rep
// " ПРОБА " at the cell given, in a trial election only: in cells of the
// page that nothing else paints.
void paint_trial_mark(short page, short row, short col);
constexpr int trial_mark_width = 7;
// The same on page 0, where the console writes, only where it has left the
// cells blank (or the mark itself): never over its text.
void paint_trial_mark_where_free(short row, short col);
// On a message of page 0 (its lines from row 9 to 17, column 5): above and
// below them.
void paint_trial_marks_of_message();
constexpr short message_mark_rows[2] = {3, 21};
// At a real election's start: a trial count left in the directory ended
// under the first free vokar.trial.old name, given in ended_as ("" when
// there was none); false, with a message on standard error, when it could
// not be moved, for a real election must not open beside it.
bool end_left_trial(char (&ended_as)[24]);

// ---- Notes beside the main menu ------------------------------------------------

// What the operator should know now, on page 1 to the right of the menu box.
// Each kind of note is set and cleared by the event it tells of, never by
// the painting; paint_notes repaints the whole area from what they hold.
// Notes stand in the order of this list, top to bottom, one after another;
// a new kind takes its place in it by how urgent it is.
enum class note : short {
  not_saved,       // the last save of the count failed
  log_failing,     // the last line of the event log could not be written
  log_replaced,    // the log was deleted or replaced while the program ran: until it ends
  booth_refused,   // the booth was not opened: the machine could not come back at the lock
  count_full,      // the count is at its bound: no ballot more can be counted
  ballot_lost,     // a voter was in the booth when the program last ended
  count_at_start,  // what the start found on the disk: until the first voter after it
  trial_closed,    // a real start ended a trial: until the first voter after it
  log_break,       // the event log's chain breaks: from the start until the first voter
  fingerprint,     // the ballot's, after a definition or a restore: until the first voter
  audio,           // speech for the booth: ready, or why not
  sayings,         // vokar.say refused
  wrong_codes_typed,  // wrong codes at the lock that last opened
  report,          // what became of the last report: until the count changes
  default_code,    // the unlock code is the built-in one
  no_key,          // no machine key signs the count: from the start until the first voter
  kinds            // how many kinds there are
};
enum class note_look : short { plain, warning, alarm };
constexpr int note_width = 23;     // characters of a line, to column x+51
constexpr int note_most_lines = 4;

void clear_note(note kind);
// Gives a note these lines, in place of what it said.
void set_note(note kind, note_look look, const char* line1, const char* line2 = nullptr,
              const char* line3 = nullptr, const char* line4 = nullptr);
// One more line of a note; what is beyond note_width is cut. From character
// alarm_from on, the line is painted as an alarm.
void add_note_line(note kind, note_look look, const char* text, int alarm_from = -1);
void clear_notes();
// Repaints the whole area of the notes on page 1.
void paint_notes();
// A job's own message beside the menu holds these rows of page 1 until it
// is taken away: the notes keep off them, and paint_notes leaves them be.
void keep_notes_off_rows(short first, short last);
void let_notes_use_all_rows();
// Blanks the whole area, for a sub-menu painted over it; paint_notes brings
// the notes back.
void notes_step_aside();

// ---- Menus on page 1 -----------------------------------------------------------

// A box of items one below another, chosen with the arrows and Enter. The
// main menu and the sub-menus of data entry and of the report are each one.
struct menu_look {
  short blinking, bg, fg;
};
struct menu {
  const char* const* box;  // the box's lines, top to bottom
  int lines;               // how many
  int top, text_col;       // where the box's first line stands
  int left, right;         // the box's cells, blanked and painted in `plain`
  int first_item_row, items;
  int plain_left, plain_right;    // an item not chosen: in `plain`
  int chosen_left, chosen_right;  // the highlight: in `chosen`
  menu_look plain, chosen;
};
// Paints the box and lets the highlight move from item `start`; the item
// taken with Enter, from 1, or 0 for Esc (the box left as it is). An
// extended key's 0 does nothing here and its scan code is read as a key of
// its own: so capital H moves up as Up does, P down as Down.
int choose(const menu& m, int start);
// The box's cells blanked, in the colours of the page around it.
void take_away(const menu& m);

// ---- The program and its jobs -----------------------------------------------

int main();
// At start: the new vokar.dat of a keyboard entry that an earlier run did
// not live to finish is no definition, and goes.
void drop_unfinished_entry();
void vvod_id();  // defining the ballot
void vokar();    // one voter's ballot, cast, then the operator lock
void otchet();   // the results report
// The report of the store, as vokar.rep holds it, to any stream.
void report_to(FILE* stream);
// The lock screen for a machine that was locked, or had a voter in the
// booth, when the program last ended; only the unlock code leads on.
void lock_again();

// The settings, read once at start (settings.cpp). Each is false, with a
// message on standard error, for a value that can never work.
bool read_unlock_setting();   // VOKAR_UNLOCK
bool read_printer_setting();  // VOKAR_PRINTER
bool read_audio_setting();    // VOKAR_AUDIO, an ALSA device (speech_words.cpp)

// ---- Speech in the booth (speech_words.cpp) ---------------------------------------

// Where the voter stands, for the words.
struct booth_place {
  int topic;        // from 0
  int candidate;    // from 0, under the highlight; -1 or beyond the count where none stands
  bool two_columns;
  const short (*marks)[max_candidates];  // the voter's marks
};
bool audio_configured();
// Once the first screen is shown: the device and the voice, and vokar.say;
// a note beside the menu either way.
void open_audio();
// At the booth's opening: speech off, its settings as for anyone.
void speech_for_new_voter();
// A key read in the booth: the code the booth acts on (a keypad digit as
// the key it stands for), or -1 when speech took it.
int speech_key(int key, const booth_place& at);
// After the booth acted on a key; new_page when it showed another topic.
void speech_after(int key, const booth_place& at, bool new_page);
bool speech_on();    // started by this voter
bool speech_used();  // on at some time during this ballot
// Esc (or the keypad's 1) with speech on: the whole ballot read out; true
// when the next key is one of those again, false (back to the ballot) for
// any other.
bool speech_confirms_cast(const booth_place& at);
// The ballot was cast: said so, and the voter's speech reset.
void speech_cast();
// Speech closed and unconfigured, as in a freshly loaded program.
void forget_speech();

}  // namespace app

#include "power_on.h"
