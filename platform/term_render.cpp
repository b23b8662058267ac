// The renderer: the page's cells to terminal bytes, only what changed.
#include "term_render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "cp866.h"

namespace term {
namespace {

// ---- The output buffer ------------------------------------------------------

void put(screen& s, const char* bytes, int n) {
  if (s.out_len + n > output_size) return;  // cannot happen: a whole screen costs far less
  std::memcpy(s.out + s.out_len, bytes, static_cast<std::size_t>(n));
  s.out_len += n;
}

void put(screen& s, const char* text) { put(s, text, static_cast<int>(std::strlen(text))); }

bool write_all(screen& s, const char* buf, int n) {
  while (n > 0) {
    ++s.writes;
    ssize_t w = ::write(s.fd, buf, static_cast<std::size_t>(n));
    if (w > 0) {
      buf += w;
      n -= static_cast<int>(w);
      s.bytes_sent += static_cast<unsigned long long>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      if (s.on_interrupt) s.on_interrupt();
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{s.fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno == EINTR && s.on_interrupt) s.on_interrupt();
      continue;
    }
    return false;
  }
  return true;
}

bool flush(screen& s) {
  if (s.out_len == 0) return true;
  bool ok = write_all(s, s.out, s.out_len);
  s.out_len = 0;
  return ok;
}

int utf8_of(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

int glyph_bytes(unsigned char ch) {
  char32_t u = cp866::glyph[ch];
  return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

bool is_blank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

// ---- Pens -------------------------------------------------------------------

bool same_pen(const pen& a, const pen& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse;
}

constexpr pen default_pen{-1, -1, false, false, false};

// The pen a cell needs; a blank shows no foreground, so it keeps the
// current one where that saves bytes.
pen pen_for_cell(const screen& s, unsigned char ch, unsigned char attribute) {
  pen p = pen_of(*s.tc, attribute);
  if (is_blank(ch) && s.pen_known && s.tc->colours != palette::none) {
    p.fg = s.current.fg;
    p.bold = s.current.bold;
  }
  return p;
}

void set_pen(screen& s, const pen& want) {
  if (s.pen_known && same_pen(s.current, want)) return;
  const caps& tc = *s.tc;
  if (!s.pen_known || (s.current.bold && !want.bold) || (s.current.blink && !want.blink) ||
      (s.current.reverse && !want.reverse) || (want.fg < 0 && s.current.fg >= 0) ||
      (want.bg < 0 && s.current.bg >= 0)) {
    put(s, tc.sgr0);
    s.current = default_pen;
  }
  if (want.bold && !s.current.bold) put(s, tc.bold);
  if (want.blink && !s.current.blink) put(s, tc.blink);
  if (want.reverse && !s.current.reverse) put(s, tc.reverse);
  if (want.fg >= 0 && want.fg != s.current.fg) put(s, tc.foreground[want.fg]);
  if (want.bg >= 0 && want.bg != s.current.bg) put(s, tc.background[want.bg]);
  s.current = want;
  s.pen_known = true;
}

// ---- Cursor movement --------------------------------------------------------

void move_exactly(screen& s, int row, int col) {
  char seq[cap_size];
  int n = format_move(*s.tc, row, col, seq, sizeof seq);
  put(s, seq, n);
  s.at_row = row;
  s.at_col = col;
  s.at_known = true;
}

void put_glyph(screen& s, unsigned char ch) {
  char u[4];
  put(s, u, utf8_of(cp866::glyph[ch], u));
  if (++s.at_col >= s.cols) {
    // The cursor waits at the margin until the next character; terminals
    // without that delay have already wrapped.
    if (s.tc->late_wrap) s.at_col = s.cols;
    else s.at_known = false;
  }
}

// The cheapest way from the cursor to (row, col) of the terminal; cells of
// the frame between may be written over with what they already show.
void move_to(screen& s, int row, int col, const frame& f, int r0, int c0) {
  if (s.at_known && s.at_row == row && s.at_col == col) return;
  if (s.at_known && s.at_row + 1 == row && col == 0) {
    put(s, "\r\n");
    s.at_row = row;
    s.at_col = 0;
    return;
  }
  char seq[cap_size];
  int cup = format_move(*s.tc, row, col, seq, sizeof seq);
  if (s.at_known && s.at_row == row && s.at_col >= c0 && s.at_col < col && s.at_col < s.cols) {
    // Writing the cells between over again costs their bytes, if they need no other pen.
    int cost = 0;
    bool same_pen_all = true;
    for (int c = s.at_col; c < col && same_pen_all; ++c) {
      const unsigned char* cell = f.cells[row - r0][c - c0];
      same_pen_all = same_pen(pen_for_cell(s, cell[0], cell[1]), s.current);
      cost += glyph_bytes(cell[0]);
    }
    char right[cap_size];
    int cuf = format_right(*s.tc, col - s.at_col, right, sizeof right);
    if (s.pen_known && same_pen_all && cost <= cup && (cuf == 0 || cost <= cuf)) {
      for (int c = s.at_col; c < col; ++c) put_glyph(s, f.cells[row - r0][c - c0][0]);
      return;
    }
    if (cuf > 0 && cuf < cup) {
      put(s, right, cuf);
      s.at_col = col;
      return;
    }
  }
  move_exactly(s, row, col);
}

// ---- The notice for a small window ------------------------------------------

// Counts the characters, not bytes, of UTF-8 text.
int text_width(const char* t, int bytes) {
  int w = 0;
  for (int i = 0; i < bytes; ++i)
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++w;
  return w;
}

// Word-wraps a paragraph of UTF-8 text to the width; the lines' starts and
// lengths are added to the arrays. Returns the new count.
int wrap(const char* text, int width, int* starts, int* lengths, int count, int max_lines) {
  int len = static_cast<int>(std::strlen(text));
  int i = 0;
  while (i < len && count < max_lines) {
    while (i < len && text[i] == ' ') ++i;
    if (i >= len) break;
    int start = i, last_fit = -1;
    for (int j = i; j <= len; ++j) {
      if (j == len || text[j] == ' ') {
        if (text_width(text + start, j - start) <= width) last_fit = j;
        else break;
      }
    }
    if (last_fit < 0) {  // a word wider than the window: cut it
      int j = start;
      for (int w = 0; j < len && w < width; ++w)
        do ++j;
        while (j < len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80);
      last_fit = j;
    }
    starts[count] = start;
    lengths[count++] = last_fit - start;
    i = last_fit;
  }
  return count;
}

void draw_notice(screen& s) {
  char size_line[64];
  std::snprintf(size_line, sizeof size_line, "сейчас %d×%d.", s.cols, s.rows);
  const char* paragraphs[] = {"Окно терминала слишком мало:", "нужно не меньше 80×25,", size_line, "",
                              "Увеличьте окно, чтобы продолжить."};
  constexpr int max_lines = 32;
  const char* line_text[max_lines];
  int starts[max_lines], lengths[max_lines], count = 0;
  int width = s.cols > 1 ? s.cols - 1 : 1;
  for (const char* p : paragraphs) {
    int before = count;
    if (*p != 0) {
      count = wrap(p, width, starts, lengths, count, max_lines);
    } else if (count < max_lines) {  // an empty line between
      starts[count] = lengths[count] = 0;
      ++count;
    }
    for (int k = before; k < count; ++k) line_text[k] = p;
  }
  put(s, s.tc->sgr0);
  put(s, s.tc->clear);
  put(s, s.tc->hide_cursor);
  s.current = default_pen;
  s.pen_known = true;
  s.cursor_visible = false;
  s.cursor_state_known = true;
  int shown_lines = count < s.rows ? count : s.rows;
  int top = (s.rows - shown_lines) / 2;
  for (int k = 0; k < shown_lines; ++k) {
    if (lengths[k] == 0) continue;
    int w = text_width(line_text[k] + starts[k], lengths[k]);
    move_exactly(s, top + k, (s.cols - w) / 2 > 0 ? (s.cols - w) / 2 : 0);
    put(s, line_text[k] + starts[k], lengths[k]);
  }
  s.at_known = false;
  s.showing_notice = true;
  s.contents_known = true;
}

// ---- Presenting a frame -----------------------------------------------------

bool cursor_on_page(const frame& f) {
  return f.cursor_row >= 0 && f.cursor_row < page_rows && f.cursor_col >= 0 && f.cursor_col < page_cols;
}

bool same_frame(const frame& a, const frame& b) {
  bool ca = cursor_on_page(a), cb = cursor_on_page(b);
  if (ca != cb) return false;
  if (ca && (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)) return false;
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

void draw_cells(screen& s, const frame& f, bool everything) {
  int r0 = (s.rows - page_rows) / 2, c0 = (s.cols - page_cols) / 2;
  bool corner_scrolls = s.tc->auto_margins && !s.tc->late_wrap;
  for (int r = 0; r < page_rows; ++r)
    for (int c = 0; c < page_cols; ++c) {
      const unsigned char* cell = f.cells[r][c];
      if (!everything && cell[0] == s.shown.cells[r][c][0] && cell[1] == s.shown.cells[r][c][1]) continue;
      // Writing the last cell of such a terminal would scroll it.
      if (corner_scrolls && r0 + r == s.rows - 1 && c0 + c == s.cols - 1) continue;
      move_to(s, r0 + r, c0 + c, f, r0, c0);
      set_pen(s, pen_for_cell(s, cell[0], cell[1]));
      put_glyph(s, cell[0]);
    }
}

void place_cursor(screen& s, const frame& f) {
  if (!cursor_on_page(f)) return;
  int r0 = (s.rows - page_rows) / 2, c0 = (s.cols - page_cols) / 2;
  if (!(s.at_known && s.at_row == r0 + f.cursor_row && s.at_col == c0 + f.cursor_col))
    move_exactly(s, r0 + f.cursor_row, c0 + f.cursor_col);
  if (!s.cursor_visible || !s.cursor_state_known) put(s, s.tc->show_cursor);
  s.cursor_visible = true;
  s.cursor_state_known = true;
}

}  // namespace

pen pen_of(const caps& tc, unsigned char attribute) {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  bool blink = (attribute & 0x80) != 0;
  switch (tc.colours) {
    case palette::sixteen: return {ansi[fg], ansi[bg], false, blink, false};
    case palette::eight: return {ansi[fg & 7], ansi[bg], fg >= 8, blink, false};
    case palette::none: break;
  }
  // Without colours, the backgrounds with red in them (red, magenta, brown,
  // light grey) show in reverse video: the selected item and the highlight
  // (magenta) stand out from the blue menus and fields around them, and
  // the page itself (green, black) stays plain.
  return {-1, -1, fg >= 8, blink, (bg & 4) != 0};
}

void attach(screen& s, int fd, const caps& tc, int rows, int cols) {
  s.fd = fd;
  s.tc = &tc;
  s.rows = rows;
  s.cols = cols;
  s.contents_known = false;
  s.showing_notice = false;
  s.pen_known = false;
  s.at_known = false;
  s.cursor_state_known = false;
  s.cursor_visible = false;
  s.bell_pending = false;
  s.on_interrupt = nullptr;
  s.out_len = 0;
  s.bytes_sent = s.writes = s.draws = 0;
}

void set_size(screen& s, int rows, int cols) {
  if (rows == s.rows && cols == s.cols) return;
  s.rows = rows;
  s.cols = cols;
  forget(s);
}

void forget(screen& s) {
  s.contents_known = false;
  s.pen_known = false;
  s.at_known = false;
  s.cursor_state_known = false;
}

void ring(screen& s) { s.bell_pending = true; }

void queue(screen& s, const char* bytes) { put(s, bytes); }

bool page_fits(const screen& s) { return s.rows >= page_rows && s.cols >= page_cols; }

bool present(screen& s, const frame& f) {
  if (s.bell_pending) {
    put(s, s.tc->beep);
    s.bell_pending = false;
  }
  if (!page_fits(s)) {
    if (!s.showing_notice || !s.contents_known) draw_notice(s);
    return flush(s);
  }
  bool everything = !s.contents_known || s.showing_notice;
  if (!everything && same_frame(f, s.shown)) return flush(s);
  ++s.draws;
  if (!cursor_on_page(f) && (s.cursor_visible || !s.cursor_state_known)) {
    put(s, s.tc->hide_cursor);
    s.cursor_visible = false;
    s.cursor_state_known = true;
  }
  if (everything) {
    s.pen_known = false;
    set_pen(s, default_pen);
    put(s, s.tc->clear);
    s.at_row = s.at_col = 0;
    s.at_known = true;
  }
  draw_cells(s, f, everything);
  place_cursor(s, f);
  std::memcpy(&s.shown, &f, sizeof f);
  s.contents_known = true;
  s.showing_notice = false;
  return flush(s);
}

int restore_sequence(const caps& tc, char* out, int size) {
  // The screen is blanked before it is given back, so that no ballot stays
  // in view where the terminal has no separate screen to return to.
  return std::snprintf(out, static_cast<std::size_t>(size), "%s%s%s%s%s", tc.sgr0, tc.clear, tc.show_cursor,
                       tc.keypad_off, tc.leave_screen);
}

}  // namespace term
