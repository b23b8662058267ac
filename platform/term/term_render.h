// The renderer: puts one 80x25 text page on a terminal, writing only what
// changed since the last time, in one write. It knows nothing of the PC
// model: it is given a frame (cells and cursor) and a terminal file
// descriptor, so that it can be driven against any terminal, a
// pseudo-terminal in a benchmark for instance.
#pragma once

#include "term_caps.h"

namespace term {

constexpr int page_rows = 25, page_cols = 80;

// What one page shows: a character (code page 866) and an attribute per
// cell, and the cursor, hidden when it lies outside the 80x25 cells.
struct frame {
  unsigned char cells[page_rows][page_cols][2];
  int cursor_row, cursor_col;
};

// The terminal's drawing state: colours and attributes in terminal terms.
struct pen {
  signed char fg, bg;  // terminal colour numbers, -1 for the default
  bool bold, blink, reverse;
};

constexpr int output_size = 160 * 1024;  // more than the costliest whole screen

// A cursor motion formatted from terminfo, kept so that each is formatted
// once and not again for every present.
struct motion {
  signed char length;  // -1 until formatted; 0 when the terminal has none
  char bytes[15];
};
constexpr int motion_span = 256;  // relative motions and columns kept, per distance or column

struct screen {
  int fd;
  const caps* tc;
  int rows, cols;           // the terminal's size
  bool contents_known;      // false: the next present clears and draws everything
  bool cells_unknown;       // true: the next present writes every cell, without a clear
  bool showing_notice;      // the terminal shows the notice for a small window
  frame shown;              // the page as the terminal shows it
  pen current;
  bool pen_known;
  int at_row, at_col;       // the terminal's cursor; at_col == cols while a wrap is pending
  bool at_known;
  bool cursor_visible, cursor_state_known;
  bool bell_pending;
  void (*on_interrupt)();   // called when a write is interrupted by a signal
  const char* after_clear;  // sent right after the clear of a whole drawing, or nullptr
  char out[output_size];
  int out_len;
  int sgr_at;               // where the last colour sequence in out begins, -1 if it does not end out
  // Worked out once per terminal and size.
  pen pens[256];                            // each attribute's look
  motion to_cell[page_rows][page_cols];     // cup, to each cell of the page where it stands
  motion to_column[motion_span];            // hpa
  motion right_by[motion_span], left_by[motion_span];  // cuf and cub by a distance
  motion erase_by[motion_span];                        // ech by a count
  motion down_by[motion_span], up_by[motion_span], to_row[motion_span];  // cud, cuu, vpa
  frame cleared;            // the page as a clear leaves it, in the terms of the frame being drawn
  // For measurement: bytes written, write calls, presents that drew.
  unsigned long long bytes_sent, writes, draws;
};

// Starts drawing on a terminal of the given size; nothing is known of what
// it shows yet.
void attach(screen& s, int fd, const caps& tc, int rows, int cols);
// A new size (a window resized): the next present draws everything again.
void set_size(screen& s, int rows, int cols);
// Whatever the terminal shows is unknown (after the program was stopped and
// continued, say): the next present draws everything again.
void forget(screen& s);
// What each cell shows is unknown, but the screen must not be cleared (a
// clear may push it into the scrollback): the next present writes every
// cell over.
void forget_cells(screen& s);
// The beep, sent with the next present.
void ring(screen& s);
// Bytes to send before the next present (entering the full-screen mode).
void queue(screen& s, const char* bytes);
// Whether the terminal is large enough for the page.
bool page_fits(const screen& s);

// Brings the terminal up to the frame: nothing is written when the frame
// and the cursor are as last presented; otherwise the changes in one write.
// A terminal smaller than the page shows a notice asking for a larger
// window instead. False when the terminal could not be written.
bool present(screen& s, const frame& f);

// Draws the frame whole, as a first screen, with `after_clear` sent right
// after its clear: bytes that leave the screen blank (the scrollback erase,
// which takes whatever the clear pushed there, and which on the Linux
// console blanks the screen again in the same colours).
bool present_whole_with(screen& s, const frame& f, const char* after_clear);

// The attribute's look on this terminal.
pen pen_of(const caps& tc, unsigned char attribute);

// The bytes that give the terminal back as the program found it: default
// colours, a blank screen, the cursor shown, the keypad and the screen the
// user had. Returns the length (written to out, NUL-terminated).
int restore_sequence(const caps& tc, char* out, int size);

// DOS colour k is the terminal's colour ansi[k].
inline constexpr signed char ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

}  // namespace term
