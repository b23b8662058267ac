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

// A sequence of the plain form ESC [ parameters m, which the terminal reads
// the same when two of them are joined into one.
bool plain_sgr(const char* b, int n) {
  if (n < 4 || b[0] != '\x1b' || b[1] != '[' || b[n - 1] != 'm') return false;
  for (int i = 2; i < n - 1; ++i)
    if (!((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) return false;
  return true;
}

void put(screen& s, const char* bytes, int n) {
  if (s.out_len + n > output_size) return;  // cannot happen: a whole screen costs far less
  bool sgr = plain_sgr(bytes, n);
  if (sgr && s.sgr_at >= 0) {
    // ESC [ a m and ESC [ b m sent together are ESC [ a ; b m.
    s.out[s.out_len - 1] = ';';
    std::memcpy(s.out + s.out_len, bytes + 2, static_cast<std::size_t>(n - 2));
    s.out_len += n - 2;
    return;
  }
  s.sgr_at = sgr ? s.out_len : -1;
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
  s.sgr_at = -1;
  return ok;
}

int glyph_bytes(unsigned char ch) { return cp866::utf8_glyph.of[ch].length; }

bool is_blank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

// ---- Pens -------------------------------------------------------------------

// A pen is five bytes without padding, so its fields compare as one block.
static_assert(sizeof(pen) == 5);
bool same_pen(const pen& a, const pen& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr pen default_pen{-1, -1, false, false, false};

// The pen a cell needs; a blank shows no foreground, so it keeps the
// current one where that saves bytes. (Given back through p: a pen put
// together and returned in a register stalls the loads that follow.)
void pen_for_cell(const screen& s, const unsigned char* cell, pen& p) {
  p = s.pens[cell[1]];
  if (is_blank(cell[0]) && s.pen_known && s.tc->colours != palette::none) {
    p.fg = s.current.fg;
    p.bold = s.current.bold;
  }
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

using formatter = int (*)(const caps&, int, char*, int);

void forget_motions(screen& s) {
  for (auto& row : s.to_cell)
    for (motion& m : row) m.length = -1;
  for (int i = 0; i < motion_span; ++i) s.to_column[i].length = s.right_by[i].length = s.left_by[i].length = -1;
}

void keep(motion& m, const char* bytes, int n) {
  bool fits = n > 0 && n <= static_cast<int>(sizeof m.bytes);
  if (fits) std::memcpy(m.bytes, bytes, static_cast<std::size_t>(n));
  m.length = static_cast<signed char>(fits ? n : 0);
}

// A motion with one parameter (a distance or a column), formatted the first
// time it is needed; one beyond the table is formatted into spare.
const motion& motion_by(screen& s, motion* table, formatter format, int n, motion& spare) {
  motion& m = n >= 0 && n < motion_span ? table[n] : spare;
  if (&m == &spare || m.length < 0) {
    char seq[cap_size];
    keep(m, seq, format(*s.tc, n, seq, sizeof seq));
  }
  return m;
}

int page_top(const screen& s) { return (s.rows - page_rows) / 2; }
int page_left(const screen& s) { return (s.cols - page_cols) / 2; }

// The kept cursor address of a terminal cell of the page, formatted the
// first time; null when the cell is off the page or its address too long
// to keep.
const motion* kept_address(screen& s, int row, int col) {
  int r = row - page_top(s), c = col - page_left(s);
  if (r < 0 || r >= page_rows || c < 0 || c >= page_cols) return nullptr;
  motion& m = s.to_cell[r][c];
  if (m.length < 0) {
    char seq[cap_size];
    keep(m, seq, format_move(*s.tc, row, col, seq, sizeof seq));
  }
  return m.length > 0 ? &m : nullptr;
}

// The cursor address of a terminal cell; its length, 0 when it does not fit.
int address_of(screen& s, int row, int col, char* out, int size) {
  const motion* m = kept_address(s, row, col);
  if (m == nullptr) return format_move(*s.tc, row, col, out, size);
  std::memcpy(out, m->bytes, static_cast<std::size_t>(m->length));
  return m->length;
}

void move_exactly(screen& s, int row, int col) {
  char seq[cap_size];
  int n = address_of(s, row, col, seq, sizeof seq);
  put(s, seq, n);
  s.at_row = row;
  s.at_col = col;
  s.at_known = true;
}

void put_glyph(screen& s, unsigned char ch) {
  if (s.out_len + 4 > output_size) return;  // cannot happen, as in put
  const cp866::encoded& e = cp866::utf8_glyph.of[ch];
  std::memcpy(s.out + s.out_len, e.bytes, sizeof e.bytes);  // the bytes past the glyph are not sent
  s.out_len += e.length;
  s.sgr_at = -1;
  if (++s.at_col >= s.cols) {
    // The cursor waits at the margin until the next character; terminals
    // without that delay have already wrapped.
    if (s.tc->late_wrap) s.at_col = s.cols;
    else s.at_known = false;
  }
}

// The cheapest way found so far: its bytes, and their number.
struct route {
  char bytes[4 * cap_size];
  int length;
};
constexpr int no_route = 1 << 20;

void offer(route& best, const char* a, int an, const char* b = "", int bn = 0) {
  if (an + bn >= best.length) return;
  std::memcpy(best.bytes, a, static_cast<std::size_t>(an));
  std::memcpy(best.bytes + an, b, static_cast<std::size_t>(bn));
  best.length = an + bn;
}

// The cheapest motion along a row, from a column to another: right, left,
// to the column, or back to the margin and right; no_route when none.
void along_row(screen& s, int from, int to, route& best) {
  best.length = from == to ? 0 : no_route;
  if (from == to) return;
  motion spare;
  const motion& by = to > from ? motion_by(s, s.right_by, format_right, to - from, spare)
                               : motion_by(s, s.left_by, format_left, from - to, spare);
  if (by.length > 0) offer(best, by.bytes, by.length);
  const motion& column = motion_by(s, s.to_column, format_column, to, spare);
  if (column.length > 0) offer(best, column.bytes, column.length);
  if (to == 0) {
    offer(best, "\r", 1);
  } else {
    const motion& from_margin = motion_by(s, s.right_by, format_right, to, spare);
    if (from_margin.length > 0) offer(best, "\r", 1, from_margin.bytes, from_margin.length);
  }
}

// Whether the cell shows the same drawn with pen p as drawn with its own.
bool looks_same_with(const screen& s, const unsigned char* cell, const pen& p) {
  pen own = s.pens[cell[1]];
  if (is_blank(cell[0]) && s.tc->colours != palette::none) {
    own.fg = p.fg;  // a blank shows no foreground
    own.bold = p.bold;
  }
  return same_pen(own, p);
}

// Writing the cells from the cursor to col over again with pen p costs
// their bytes, if they all look the same with it; no_route when they do
// not, or when that costs more than limit.
int rewrite_cost(const screen& s, int row, int col, const frame& f, int r0, int c0, const pen& p, int limit) {
  int cost = 0;
  for (int c = s.at_col; c < col; ++c) {
    const unsigned char* cell = f.cells[row - r0][c - c0];
    cost += glyph_bytes(cell[0]);
    if (cost > limit || !looks_same_with(s, cell, p)) return no_route;
  }
  return cost;
}

void rewrite(screen& s, int row, int col, const frame& f, int r0, int c0) {
  for (int c = s.at_col; c < col; ++c) put_glyph(s, f.cells[row - r0][c - c0][0]);
}

// The cheapest way from the cursor to (row, col) of the terminal: its
// address, a motion along the row, one row down and along, or the cells of
// the frame between written over with what they already show (on this row,
// or after one row down), with the pen that is set or the one the cell needs.
void move_to(screen& s, int row, int col, const frame& f, int r0, int c0) {
  if (s.at_known && s.at_row == row && s.at_col == col) return;
  route best, along;
  best.length = no_route;
  char seq[cap_size];
  if (const motion* kept = kept_address(s, row, col)) {
    offer(best, kept->bytes, kept->length);
  } else {
    int cup = format_move(*s.tc, row, col, seq, sizeof seq);
    if (cup > 0) offer(best, seq, cup);
  }
  if (s.at_known) {
    // While a wrap is pending, only the carriage return moves predictably.
    bool wrap_pending = s.at_col >= s.cols;
    const char* down = s.tc->down[0] != 0 ? s.tc->down : "\n";
    int dn = static_cast<int>(std::strlen(down));
    if (s.at_row == row && !wrap_pending) {
      along_row(s, s.at_col, col, along);
      if (along.length < no_route) offer(best, along.bytes, along.length);
    }
    if (s.at_row + 1 == row) {
      if (!wrap_pending) {
        along_row(s, s.at_col, col, along);
        if (along.length < no_route) offer(best, down, dn, along.bytes, along.length);
      }
      char margin_down[cap_size + 1];
      margin_down[0] = '\r';
      std::memcpy(margin_down + 1, down, static_cast<std::size_t>(dn));
      along_row(s, 0, col, along);
      if (along.length < no_route) offer(best, margin_down, 1 + dn, along.bytes, along.length);
    }
    if (!wrap_pending && s.at_col >= c0 && s.at_col < col && (s.at_row == row || s.at_row + 1 == row)) {
      int prefix = s.at_row == row ? 0 : dn;
      const unsigned char* target = f.cells[row - r0][col - c0];
      pen p = s.current;
      int limit = best.length - prefix;
      bool worth = s.pen_known && rewrite_cost(s, row, col, f, r0, c0, p, limit) <= limit;
      if (!worth && !is_blank(target[0])) {
        p = s.pens[target[1]];  // taken a little early
        worth = rewrite_cost(s, row, col, f, r0, c0, p, limit) <= limit;
      }
      if (worth) {
        if (prefix > 0) put(s, down, dn);
        s.at_row = row;
        set_pen(s, p);
        rewrite(s, row, col, f, r0, c0);
        return;
      }
    }
  }
  if (best.length == no_route) {
    move_exactly(s, row, col);
    return;
  }
  put(s, best.bytes, best.length);
  s.at_row = row;
  s.at_col = col;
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

// The first cell of the row from c on that differs from what is shown,
// page_cols if none; unchanged cells are passed over four at a time.
int next_changed(const unsigned char (*now)[2], const unsigned char (*was)[2], int c) {
  static_assert(page_cols % 4 == 0);
  for (; c % 4 != 0; ++c)
    if (now[c][0] != was[c][0] || now[c][1] != was[c][1]) return c;
  for (; c < page_cols; c += 4) {
    unsigned long long a, b;
    std::memcpy(&a, now[c], sizeof a);
    std::memcpy(&b, was[c], sizeof b);
    if (a != b) break;
  }
  for (; c < page_cols; ++c)
    if (now[c][0] != was[c][0] || now[c][1] != was[c][1]) return c;
  return page_cols;
}

void draw_cells(screen& s, const frame& f, bool everything) {
  int r0 = (s.rows - page_rows) / 2, c0 = (s.cols - page_cols) / 2;
  bool corner_scrolls = s.tc->auto_margins && !s.tc->late_wrap;
  for (int r = 0; r < page_rows; ++r) {
    if (!everything && std::memcmp(f.cells[r], s.shown.cells[r], sizeof f.cells[r]) == 0) continue;
    for (int c = 0; c < page_cols; ++c) {
      if (!everything) {
        c = next_changed(f.cells[r], s.shown.cells[r], c);
        if (c == page_cols) break;
      }
      const unsigned char* cell = f.cells[r][c];
      // Writing the last cell of such a terminal would scroll it.
      if (corner_scrolls && r0 + r == s.rows - 1 && c0 + c == s.cols - 1) continue;
      // The usual case, the next cell of a run in the same pen, is settled here.
      if (!(s.at_known && s.at_row == r0 + r && s.at_col == c0 + c)) move_to(s, r0 + r, c0 + c, f, r0, c0);
      pen p;
      pen_for_cell(s, cell, p);
      if (!(s.pen_known && same_pen(s.current, p))) set_pen(s, p);
      put_glyph(s, cell[0]);
    }
  }
}

void start_whole(screen& s) {
  s.pen_known = false;
  set_pen(s, default_pen);
  put(s, s.tc->clear);
  s.at_row = s.at_col = 0;
  s.at_known = true;
}

struct drawing_state {
  pen current;
  bool pen_known;
  int at_row, at_col;
  bool at_known;
};

drawing_state state_of(const screen& s) { return {s.current, s.pen_known, s.at_row, s.at_col, s.at_known}; }

void set_state(screen& s, const drawing_state& d) {
  s.current = d.current;
  s.pen_known = d.pen_known;
  s.at_row = d.at_row;
  s.at_col = d.at_col;
  s.at_known = d.at_known;
  s.sgr_at = -1;
}

// Only what changed is drawn, unless drawing the whole page afresh costs
// fewer bytes: a whole page costs at least a byte a cell, so that is tried
// only for changes that cost as much.
void draw_changes(screen& s, const frame& f) {
  int start = s.out_len;
  drawing_state before = state_of(s);
  draw_cells(s, f, false);
  int changes = s.out_len - start;
  if (changes < page_rows * page_cols) return;
  drawing_state after = state_of(s);
  set_state(s, before);
  start_whole(s);
  draw_cells(s, f, true);
  int whole = s.out_len - start - changes;
  if (whole < changes) {
    std::memmove(s.out + start, s.out + start + changes, static_cast<std::size_t>(whole));
    s.out_len = start + whole;
  } else {
    s.out_len = start + changes;
    set_state(s, after);
  }
  s.sgr_at = -1;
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
  s.sgr_at = -1;
  s.bytes_sent = s.writes = s.draws = 0;
  for (int a = 0; a < 256; ++a) s.pens[a] = pen_of(tc, static_cast<unsigned char>(a));
  forget_motions(s);
}

void set_size(screen& s, int rows, int cols) {
  if (rows == s.rows && cols == s.cols) return;
  s.rows = rows;
  s.cols = cols;
  forget_motions(s);  // the page stands elsewhere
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
    start_whole(s);
    draw_cells(s, f, true);
  } else {
    draw_changes(s, f);
  }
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
