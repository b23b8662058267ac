// Reading the terminal's description from terminfo.
#include "term_caps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "language.h"
#include "term_terminfo.h"

namespace term {
namespace {

// Copies a capability without its padding, which only old hardware needs.
void copy_without_padding(char* dst, int size, const char* src) {
  int o = 0;
  // Here size includes the closing zero, so at most size - 1 bytes are kept and longer text is
  // cut.
  for (int i = 0; src[i] != 0 && o < size - 1; ++i) {
    if (src[i] == '$' && src[i + 1] == '<') {
      // With "ab$<5>c" the match is at 2 and the '>' at 5; i moves to 5, the loop steps to 6, and
      // "abc" comes out. A "$<" that is not closed is ordinary text and is copied.
      const char* close = std::strchr(src + i, '>');
      if (close != nullptr) {
        i = static_cast<int>(close - src);
        continue;
      }
    }
    dst[o++] = src[i];
  }
  dst[o] = 0;
}

const char* string_cap(const char* name) { return terminfo::string(name); }

// An empty dst is how the rest of the code knows that a capability is missing. One too long for
// cap_size is treated the same way, since half an escape sequence would garble the screen; its
// length is taken with the padding still in.
bool copy_cap(char* dst, const char* name) {
  const char* s = string_cap(name);
  if (s == nullptr || std::strlen(s) >= static_cast<std::size_t>(cap_size)) {
    dst[0] = 0;
    return false;
  }
  copy_without_padding(dst, cap_size, s);
  return true;
}

void copy_formatted(char* dst, const char* format, int a) {
  const char* s = terminfo::format(format, a);
  copy_without_padding(dst, cap_size, s != nullptr ? s : "");
}

// Colour needs both setaf and setab, whatever number is claimed. A count between the steps is
// rounded down: 256 gives sixteen, 8 gives eight, 4 gives none.
palette colours_of(bool colour) {
  int n = terminfo::number("colors");
  if (!colour || string_cap("setaf") == nullptr || string_cap("setab") == nullptr) return palette::none;
  if (n >= 16) return palette::sixteen;
  if (n >= 8) return palette::eight;
  return palette::none;
}

void read_colours(caps& tc) {
  char format[256];
  int count = tc.colours == palette::sixteen ? 16 : tc.colours == palette::eight ? 8 : 0;
  // Emptied first, so that with eight colours foreground entries 8 to 15 stay empty instead of
  // holding something stale.
  for (int k = 0; k < 16; ++k) tc.foreground[k][0] = 0;
  for (int k = 0; k < 8; ++k) tc.background[k][0] = 0;
  if (count == 0) return;
  // string_cap cannot give null here: colours_of reports a palette only when setaf and setab both
  // exist.
  std::snprintf(format, sizeof format, "%s", string_cap("setaf"));
  for (int k = 0; k < count; ++k) copy_formatted(tc.foreground[k], format, k);
  std::snprintf(format, sizeof format, "%s", string_cap("setab"));
  // Eight backgrounds are made even when there are sixteen foregrounds.
  for (int k = 0; k < 8; ++k) copy_formatted(tc.background[k], format, k);
}

void read_strings(caps& tc) {
  copy_cap(tc.sgr0, "sgr0");
  copy_cap(tc.bold, "bold");
  copy_cap(tc.blink, "blink");
  copy_cap(tc.reverse, "rev");
  copy_cap(tc.clear, "clear");
  if (!copy_cap(tc.beep, "bel")) std::strcpy(tc.beep, "\a");
  // The strings that take a parameter are kept as templates; format_move and format_one fill them
  // in at each use.
  copy_cap(tc.move, "cup");
  copy_cap(tc.move_right, "cuf");
  copy_cap(tc.move_left, "cub");
  copy_cap(tc.column, "hpa");
  copy_cap(tc.down, "cud1");
  copy_cap(tc.hide_cursor, "civis");
  copy_cap(tc.show_cursor, "cnorm");
  copy_cap(tc.enter_screen, "smcup");
  copy_cap(tc.leave_screen, "rmcup");
  copy_cap(tc.keypad_on, "smkx");
  copy_cap(tc.keypad_off, "rmkx");
}

// What the renderer weighs besides: erases and the motions up, down and
// one column left.
void read_erases_and_motions(caps& tc) {
  copy_cap(tc.erase_chars, "ech");
  copy_cap(tc.erase_to_end, "el");
  copy_cap(tc.erase_to_start, "el1");
  copy_cap(tc.erase_below, "ed");
  tc.back_colour_erase = terminfo::flag("bce");
  copy_cap(tc.move_down, "cud");
  copy_cap(tc.move_up, "cuu");
  copy_cap(tc.up, "cuu1");
  copy_cap(tc.row, "vpa");
  copy_cap(tc.left, "cub1");
}

const char* key_cap(const char* name) { return string_cap(name); }

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Terminals that take ESC [ 3 J although their terminfo may not say so.
// Inside tmux it is tmux that reads the bytes, whatever TERM says.
bool takes_csi_3j(const char* type) {
  const char* tmux = std::getenv("TMUX");
  if (tmux != nullptr && *tmux != 0) return true;
  // Matched as prefixes, so "xterm-256color" is covered by "xterm".
  constexpr const char* known[] = {"xterm", "tmux", "linux", "putty", "vte", "gnome", "konsole", "alacritty", "kitty", "foot"};
  for (const char* k : known)
    if (starts_with(type, k)) return true;
  return false;
}

}  // namespace

// Everything that reads terminfo has to stand between load and unload. The first two failures
// leave tc and keys untouched; the last one comes when both are already filled, so they mean
// nothing unless true is returned.
bool load_caps(caps& tc, key_table& keys, const char* term_type, bool colour, char* why, int why_size) {
  bool missing_database = false;
  // TERM is consulted only for a null term_type; an empty one is refused as it is.
  const char* shown_type = term_type != nullptr ? term_type : std::getenv("TERM");
  if (shown_type == nullptr || *shown_type == 0) {
    std::snprintf(why, static_cast<std::size_t>(why_size), "%s",
                  lang::tr("TERM is not set: the terminal type is not known"));
    return false;
  }
  if (!terminfo::load(shown_type, missing_database)) {
    if (missing_database)
      std::snprintf(why, static_cast<std::size_t>(why_size), "%s", lang::tr("the terminfo database cannot be found"));
    else
      std::snprintf(why, static_cast<std::size_t>(why_size), lang::tr("the terminal type \"%s\" is not known (set TERM)"),
                    shown_type);
    return false;
  }
  std::memset(&tc, 0, sizeof tc);
  read_strings(tc);
  // The terminal's own E3 comes first; the fixed sequence is a fallback.
  if (!copy_cap(tc.erase_scrollback, "E3") && takes_csi_3j(shown_type)) std::strcpy(tc.erase_scrollback, "\033[3J");
  tc.scrollback_erase_clears_screen = tc.erase_scrollback[0] != 0 && starts_with(shown_type, "linux");
  // Must come before read_colours, which takes the number of colours from it.
  tc.colours = colours_of(colour);
  read_colours(tc);
  read_erases_and_motions(tc);
  tc.auto_margins = terminfo::flag("am");
  tc.late_wrap = terminfo::flag("xenl");
  // Whatever is not positive is stored as 0.
  tc.size_rows = terminfo::number("lines") > 0 ? terminfo::number("lines") : 0;
  tc.size_cols = terminfo::number("cols") > 0 ? terminfo::number("cols") : 0;
  keys.count = 0;
  add_terminfo_sequences(keys, key_cap);
  add_builtin_sequences(keys);
  terminfo::unload();
  // A cup or clear that copy_cap turned down as too long fails here as well.
  if (tc.move[0] == 0 || tc.clear[0] == 0) {
    std::snprintf(why, static_cast<std::size_t>(why_size), lang::tr("the terminal %s cannot place the cursor"),
                  shown_type);
    return false;
  }
  return true;
}

// Returns the length in bytes, 0 when nothing could be formatted; out is then left unwritten. With
// "\033[%i%p1%d;%p2%dH", row 4 and column 9 give "\033[5;10H", 7 bytes: the caller counts from 0
// and %i adds the one.
int format_move(const caps& tc, int row, int col, char* out, int size) {
  const char* s = terminfo::format(tc.move, row, col);
  if (s == nullptr) return 0;
  copy_without_padding(out, size, s);
  return static_cast<int>(std::strlen(out));
}

namespace {

// An empty template gives 0 before out is touched, so callers must go by the length and not by
// what out holds.
int format_one(const char* format, int n, char* out, int size) {
  if (format[0] == 0) return 0;
  const char* s = terminfo::format(format, n);
  if (s == nullptr) return 0;
  copy_without_padding(out, size, s);
  return static_cast<int>(std::strlen(out));
}

}  // namespace

int format_right(const caps& tc, int n, char* out, int size) { return format_one(tc.move_right, n, out, size); }

int format_left(const caps& tc, int n, char* out, int size) { return format_one(tc.move_left, n, out, size); }

int format_column(const caps& tc, int col, char* out, int size) { return format_one(tc.column, col, out, size); }

int format_erase(const caps& tc, int n, char* out, int size) { return format_one(tc.erase_chars, n, out, size); }

int format_down(const caps& tc, int n, char* out, int size) { return format_one(tc.move_down, n, out, size); }

int format_up(const caps& tc, int n, char* out, int size) { return format_one(tc.move_up, n, out, size); }

int format_row(const caps& tc, int row, char* out, int size) { return format_one(tc.row, row, out, size); }

}  // namespace term
