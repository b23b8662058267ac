// The PC that the program runs on: colour text video memory and the BIOS
// video services, the keyboard, the console streams, text files, the printer
// and the end of the process. Two backends provide it: a real terminal and an
// in-memory PC for tests; the choice is made at link time.
#pragma once

#include <cstdio>

#include "keyboard.h"

namespace pc {

// ---- Colour text video memory, B800:0000, eight pages of 4096 bytes --------

constexpr int video_size = 32768;
constexpr int page_size = 4096;
constexpr int rows = 25;        // visible rows; row 25 lies behind row 24, unseen
constexpr int cols = 80;
constexpr int row_bytes = 160;  // 80 cells of character and attribute
constexpr int bios_pages = 8;

extern unsigned char video[video_size];

// Where the display services keep a page in video memory.
int display_base(int page);

// ---- BIOS video services (interrupt 10h) ------------------------------------

void set_page(int page);                        // 05h: show a page
int shown_page();                               // 0Fh: the page on the screen
void set_cursor(int page, int row, int col);    // 02h
void get_cursor(int page, int& row, int& col);  // 03h

// ---- Keyboard ---------------------------------------------------------------

// One key without echo, 0 to 255; an extended key gives 0, then its scan code.
int getch();
// As getch, but waits at most ms milliseconds: -1 when no key came.
int getch_within(int ms);
// Pushes one key back; the next getch returns it first.
void ungetch(int key);
// The shift-state byte at 0040:0017.
int shift_state();
constexpr int shift_ctrl = 4;

// The keyboard's codes, pc::scan and pc::key, are in keyboard.h.

// ---- Console ----------------------------------------------------------------

// Output at the cursor of the shown page, as the PC's teletype does: a line
// end is 13 10, character 7 beeps. Unbuffered, so every write shows at once.
extern FILE* conout;
// Line input with echo at the cursor of the shown page. Esc gives up the
// line being typed: the read fails (ferror, errno ECANCELED) until clearerr.
extern FILE* conin;

// Blanks the shown page in the console's colours; the cursor of page 0 goes home.
void clrscr();
// A pause of whole seconds; keys typed meanwhile wait.
void sleep(unsigned seconds);
// A wait of ms milliseconds in which every key typed, before it or meanwhile,
// is dropped: nothing typed then acts afterwards.
void wait_dropping_keys(int ms);
// Drops every key already typed and not yet read.
void drop_typed_keys();
// Work that need not hold the screen back: done once, when the program
// next waits for a key, as soon as what it painted is on the display and
// before any key is taken.
void when_shown(void (*work)());
// Work done each time the console scrolls the shown page up, until it is
// given nullptr: what must stay in a row the scrolling carries away.
void when_scrolled(void (*work)());
// Work that must not hold a key back: begun on a thread of its own when the
// program next waits for a key, once what it painted is on the display;
// keys are taken and answered meanwhile. The work touches nothing of the
// program's but its own results; `done` then runs in the program's own
// thread, at the first wait for a key after the work has ended.
void beside_keys(void (*work)(), void (*done)());
// Waits until the work given to beside_keys has ended (doing it here when it
// has not begun); its done is not run: the caller acts on the results.
void finish_beside_keys();
// Erases the lines that have scrolled off the top of the display, where the
// terminal keeps them, once the shown page is drawn: no earlier screen can
// then be scrolled back to.
void erase_scrollback();

// ---- Files and the printer --------------------------------------------------

// A text file in the current directory, mode "w" or "r": a line end is
// stored as 13 10 and read back as one; a byte 26 ends the file on reading.
// Only a regular file is read, and opening never waits. A file written is
// replaced whole: what is written goes to a new file beside it (created with
// the permissions given, less the umask), which takes the file's place only
// when fclose finds every byte written and safely on the disk.
FILE* fopen(const char* name, const char* mode, unsigned permissions = 0666);
// Closes a file opened by fopen; a stream already closed is left alone, and
// the console and printer streams, which stay open for the run, are flushed.
// EOF when the data could not all be written: a file written then keeps
// what it held before.
int fclose(FILE* stream);
// Renames a file, the directory then fsync'd so that the rename lasts; with
// keep_existing a file already under the new name is never replaced (false,
// errno EEXIST). True once renamed.
bool rename(const char* from, const char* to, bool keep_existing);
// Whether anything is at that name: a file, a directory, a device, a link
// even to nothing; through_links: what a link leads to, a link to nothing
// being nothing.
bool exists(const char* name, bool through_links = false);
// Every name in the working directory, each given to seen once, in one read
// of the directory; false when it could not be read to its end.
bool each_name(void (*seen)(const char* name, void* context), void* context);
// The bytes of a text as a file written by fopen holds them on the disk,
// every line end as 13 10: how many were put in `out`, or -1 when they do
// not fit in `size`.
int stored_bytes(const char* text, int length, char* out, int size);
// The CRC-32 (the polynomial of zip and PNG) of those bytes.
unsigned stored_crc32(const char* text, int length);
// The other way: the text that fopen reads from those bytes (13 10 as one
// line end, a byte 26 ending it): its length, or -1 when it does not fit
// in `size`.
int text_of_stored(const char* bytes, int length, char* out, int size);
// Closes a file being written without replacing anything: the file keeps
// what it held before. Files still open when the process ends go this way.
void fabandon(FILE* stream);
// An exclusive lock (flock) on the file `name`, created if need be, held
// until the process ends or hold_lock is called again; the file then holds
// the process id. 0 once held; when another process holds it, that
// process's id (-1 when it cannot be told); -2 with errno for a failure.
// In a directory that cannot be written no file can be replaced, and none
// created for the lock: 0 then, with nothing held.
int hold_lock(const char* name);

// Whether path leads to a directory.
bool is_directory(const char* path);
// The name of the file of the current directory that path is or leads to
// (through symbolic links, "..", other names of the directory, or as a hard
// link of it) when own(name) claims that name; otherwise nullptr. The name
// stays until the next call.
const char* own_file_at(const char* path, bool (*own)(const char* name));

// A log in the current directory, appended to and never rewritten, raw
// bytes (no line end is changed). open_log opens it for appending, creating
// it with the permissions given (less the umask), and gives its descriptor,
// or -1 for a name that is not a regular file or cannot be opened.
int open_log(const char* name, unsigned permissions);
// Appends the bytes whole; false when they could not all be written, and
// then none of them stays in the file.
bool append_to_log(int fd, const char* bytes, size_t length);
// What was appended, on the disk (fdatasync).
bool sync_log(int fd);
// Whether the open log is still the file at its name: the same device and
// inode, and not unlinked. A log deleted or replaced meanwhile is not.
bool log_still_at(int fd, const char* name);
void close_log(int fd);
// A regular file opened for reading its raw bytes, without waiting; -1 for
// anything else.
int open_to_read(const char* name);
// Reads from it: the bytes read, 0 at its end, -1 (errno) for a failure.
int read_raw(int fd, void* into, int size);
// Moves to that byte from the file's start: false (errno) when it cannot.
bool seek_raw(int fd, long long offset);
// Its size in bytes, -1 (errno) when it cannot be looked at.
long long raw_size(int fd);
// Its permission bits (07777), -1 (errno) when it cannot be looked at.
int raw_permissions(int fd);
// Which file it is: its device and inode; false (errno) when it cannot be
// looked at.
bool raw_identity(int fd, unsigned long long& device, unsigned long long& inode);
void close_raw(int fd);
// A new file holding the bytes, written whole and on the disk, created with
// the permissions given (less the umask); never in the place of anything
// already there (errno EEXIST). False (errno) when it is not whole: then it
// is not there either.
bool write_new(const char* name, const char* bytes, int length, unsigned permissions);
// Removes a file; false (errno) when it cannot be.
bool remove(const char* name);

// The printer: the report written to it is one job. A path or a command
// gets the bytes unchanged, a line end as the single byte 10; a CUPS
// printer gets the text in UTF-8.
extern FILE* prn;

enum class print_result { printed, queued, failed };
enum class print_fault {
  none,
  too_large,            // the report does not fit the printer's buffer
  cannot_open,          // the path
  not_taken,            // the device or file refused the data
  command_not_started,
  command_failed,       // number: its exit status
  command_killed,       // number: the signal
  command_left_data,    // ended before it took the whole report
  given_up,             // Esc
  server_unreachable,
  no_default,           // CUPS has no default destination
  no_such_printer,
  printer_stopped,      // disabled, or stopped by a failure
  job_refused,          // the server did not take the job
  not_sent,             // the report did not reach the server whole
  job_stopped,
  job_cancelled,
  job_aborted,
  job_failed,           // the printer could not print it: held for a retry
  contact_lost,         // the server stopped answering about the job
};

struct print_outcome {
  print_result result;
  print_fault fault;
  int job;         // the CUPS job's number, 0 when there is none
  int number;      // the exit status or signal of a command
  int job_state;   // when queued: 3 pending, 4 held, 5 processing (IPP)
  int cancel;      // a CUPS job that did not print: 1 cancelled, -1 not
                   // confirmed (it may still print), 0 not tried
  char detail[160];  // the printer's, server's or system's own words, code page 866
};

// Ends the current print job: the report written since the last one goes
// to the printer, and the job is followed to its end. While it is under way
// printing(job) shows that it prints (called at once with 0, again with the
// CUPS job's number once there is one); Esc gives the job up, other keys
// are dropped, and keys typed meanwhile are gone before this returns.
const print_outcome& printer_end_job(void (*printing)(int job));
// Why the printer setting can never work, or nullptr.
const char* printer_setting_problem();
// The device or file the report goes to when the setting is a path;
// nullptr for CUPS or a command.
const char* printer_path();

// ---- The process ------------------------------------------------------------

// Ends the process with a status; every open stream is flushed and closed.
[[noreturn]] void exit(int status);

// What the program does when a signal (or a failure: 0) ends it, before
// its streams are closed; nullptr: nothing.
void at_signal_end(void (*last_words)(int signal));

// Keeps the process's memory, and the secrets in it, out of core files and
// away from other users' debuggers: no core file is written whatever the
// limit was, and the process is not dumpable. Before a secret is read.
void keep_memory_private();

}  // namespace pc
