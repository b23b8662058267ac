// What a terminal can do, read from terminfo once: the strings the renderer
// sends and the sequences its keys send.
#pragma once

#include "term_keys.h"

namespace term {

enum class palette { none, eight, sixteen };

constexpr int cap_size = 48;

struct caps {
  palette colours;
  // Padding ($<...>) is removed; an empty string is a capability the
  // terminal lacks.
  char sgr0[cap_size], bold[cap_size], blink[cap_size], reverse[cap_size];
  char clear[cap_size], beep[cap_size];
  char move[cap_size], move_right[cap_size];  // formats with parameters
  char move_left[cap_size], column[cap_size];  // cub and hpa, formats with a parameter
  char down[cap_size];                         // cud1: one row down, the column kept
  char hide_cursor[cap_size], show_cursor[cap_size];
  char enter_screen[cap_size], leave_screen[cap_size];    // the alternate screen
  char keypad_on[cap_size], keypad_off[cap_size];
  // Erases the lines scrolled off the top (E3, or ESC [ 3 J where the
  // terminal is known to take it); empty where neither is known.
  char erase_scrollback[cap_size];
  // The Linux console's ESC [ 3 J erases the screen as well, in the current
  // colours: what it showed must then be written again.
  bool scrollback_erase_clears_screen;
  char foreground[16][cap_size], background[8][cap_size];  // by terminal colour number
  bool auto_margins, late_wrap;  // am, xenl
  int size_rows, size_cols;      // the size terminfo gives, 0 if none
  // Erasing: ech (a format, n cells from the cursor), el (to the end of the
  // line), el1 (from the start of the line to the cursor), ed (to the end of
  // the screen). With bce the erased cells take the current background;
  // without it they take the default colours.
  char erase_chars[cap_size], erase_to_end[cap_size], erase_to_start[cap_size], erase_below[cap_size];
  bool back_colour_erase;
  // Vertical motions: cud and cuu (formats with a distance), cuu1, vpa (a
  // format with a row).
  char move_down[cap_size], move_up[cap_size], up[cap_size], row[cap_size];
  char left[cap_size];  // cub1: one column left
};

// Reads the description of the terminal type (null: $TERM) into tc and its
// keys into keys (terminfo first, then the common sequences). colour false
// draws without colours whatever the terminal has. False, with the reason
// in why, when the type is unknown or cannot address the cursor.
bool load_caps(caps& tc, key_table& keys, const char* term_type, bool colour, char* why, int why_size);

// The sequence that moves the cursor to a row and column (from 0); its
// length, 0 when it does not fit.
int format_move(const caps& tc, int row, int col, char* out, int size);
// The sequence that moves the cursor n columns right; 0 when the terminal
// has none.
int format_right(const caps& tc, int n, char* out, int size);
// n columns left, and to a column (from 0); 0 when the terminal has no such move.
int format_left(const caps& tc, int n, char* out, int size);
int format_column(const caps& tc, int col, char* out, int size);
// Erasing n cells from the cursor; 0 when the terminal has no such erase.
int format_erase(const caps& tc, int n, char* out, int size);
// n rows down or up, the column kept, and to a row (from 0); 0 when the
// terminal has no such move.
int format_down(const caps& tc, int n, char* out, int size);
int format_up(const caps& tc, int n, char* out, int size);
int format_row(const caps& tc, int row, char* out, int size);

}  // namespace term
