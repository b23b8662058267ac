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
  if (n < 3 || b[0] != '\x1b' || b[1] != '[' || b[n - 1] != 'm') return false;
  for (int i = 2; i < n - 1; ++i)
    if (!((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) return false;
  return true;
}

// Where the plain colour sequence that ends the bytes begins, -1 if none
// does (sgr0 is ESC ( B ESC [ m on xterm, say).
int sgr_suffix(const char* b, int n) {
  for (int i = n - 2; i >= 0; --i)
    if (b[i] == '\x1b') return b[i + 1] == '[' && plain_sgr(b + i, n - i) ? i : -1;
  return -1;
}

void put(screen& s, const char* bytes, int n) {
  if (s.out_len + n + 2 > output_size) return;  // cannot happen: a whole screen costs far less
  bool sgr = plain_sgr(bytes, n);
  if (sgr && s.sgr_at >= 0) {
    // ESC [ a m and ESC [ b m sent together are ESC [ a ; b m, and ESC [ m
    // (no parameter: 0) and ESC [ b m are ESC [ 0 ; b m.
    if (s.out_len - s.sgr_at == 3) s.out[s.out_len++ - 1] = '0';
    s.out[s.out_len - 1] = ';';
    if (n == 3) s.out[s.out_len++] = '0';
    std::memcpy(s.out + s.out_len, bytes + 2, static_cast<std::size_t>(n - 2));
    s.out_len += n - 2;
    return;
  }
  int suffix = sgr ? 0 : sgr_suffix(bytes, n);
  s.sgr_at = suffix >= 0 ? s.out_len + suffix : -1;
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

// The pen a cell needs; a blank shows no foreground (unless in reverse
// video, where the foreground is its colour), so it keeps the current one
// where that saves bytes. (Given back through p: a pen put together and
// returned in a register stalls the loads that follow.)
void pen_for_cell(const screen& s, const unsigned char* cell, pen& p) {
  p = s.pens[cell[1]];
  if (is_blank(cell[0]) && s.pen_known && !p.reverse) {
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
  for (int i = 0; i < motion_span; ++i)
    s.to_column[i].length = s.right_by[i].length = s.left_by[i].length = s.erase_by[i].length = s.down_by[i].length =
        s.up_by[i].length = s.to_row[i].length = -1;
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
  // With a wrap pending, the glyph goes to the start of the next row (on
  // every terminal with xenl: those that wrap late and those that ignore a
  // line feed after wrapping).
  if (s.at_known && s.at_col >= s.cols) {
    ++s.at_row;
    s.at_col = 0;
  }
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
  if (an + bn >= best.length || an + bn > static_cast<int>(sizeof best.bytes)) return;
  std::memcpy(best.bytes, a, static_cast<std::size_t>(an));
  std::memcpy(best.bytes + an, b, static_cast<std::size_t>(bn));
  best.length = an + bn;
}

// The cheapest motion along a row, from a column to another: right, left
// (by a distance or a column at a time), to the column, or back to the
// margin and right; no_route when none.
void along_row(screen& s, int from, int to, route& best) {
  best.length = from == to ? 0 : no_route;
  if (from == to) return;
  motion spare;
  const motion& by = to > from ? motion_by(s, s.right_by, format_right, to - from, spare)
                               : motion_by(s, s.left_by, format_left, from - to, spare);
  if (by.length > 0) offer(best, by.bytes, by.length);
  int one = static_cast<int>(std::strlen(s.tc->left)), k = from - to;
  if (to < from && one > 0 && k * one < best.length && k * one <= static_cast<int>(sizeof best.bytes)) {
    for (int i = 0; i < k; ++i) std::memcpy(best.bytes + i * one, s.tc->left, static_cast<std::size_t>(one));
    best.length = k * one;
  }
  const motion& column = motion_by(s, s.to_column, format_column, to, spare);
  if (column.length > 0) offer(best, column.bytes, column.length);
  if (to == 0) {
    offer(best, "\r", 1);
  } else {
    const motion& from_margin = motion_by(s, s.right_by, format_right, to, spare);
    if (from_margin.length > 0) offer(best, "\r", 1, from_margin.bytes, from_margin.length);
  }
}

// The cheapest motion up or down a column, from a row to another: one row
// at a time, by a distance, or to the row; no_route when none.
void along_column(screen& s, int from, int to, route& best) {
  best.length = from == to ? 0 : no_route;
  if (from == to) return;
  int k = to > from ? to - from : from - to;
  const char* one = to > from ? (s.tc->down[0] != 0 ? s.tc->down : "\n") : s.tc->up;
  int n = static_cast<int>(std::strlen(one));
  if (n > 0 && k * n <= static_cast<int>(sizeof best.bytes)) {
    for (int i = 0; i < k; ++i) std::memcpy(best.bytes + i * n, one, static_cast<std::size_t>(n));
    best.length = k * n;
  }
  motion spare;
  const motion& by = to > from ? motion_by(s, s.down_by, format_down, k, spare) : motion_by(s, s.up_by, format_up, k, spare);
  if (by.length > 0) offer(best, by.bytes, by.length);
  const motion& row = motion_by(s, s.to_row, format_row, to, spare);
  if (row.length > 0) offer(best, row.bytes, row.length);
}

// Whether the cell shows the same drawn with pen p as drawn with its own.
bool looks_same_with(const screen& s, const unsigned char* cell, const pen& p) {
  pen own = s.pens[cell[1]];
  if (is_blank(cell[0]) && !own.reverse) {
    own.fg = p.fg;  // a blank shows no foreground
    own.bold = p.bold;
  }
  return same_pen(own, p);
}

// Writing the cells of the row from column `from` to col over again with
// pen p costs their bytes, if they all look the same with it; no_route when
// they do not, or when that costs more than limit.
int rewrite_cost(const screen& s, int row, int from, int col, const frame& f, int r0, int c0, const pen& p,
                 int limit) {
  int cost = 0;
  for (int c = from; c < col; ++c) {
    const unsigned char* cell = f.cells[row - r0][c - c0];
    cost += glyph_bytes(cell[0]);
    if (cost > limit || !looks_same_with(s, cell, p)) return no_route;
  }
  return cost;
}

void rewrite(screen& s, int row, int col, const frame& f, int r0, int c0) {
  for (int c = s.at_col; c < col; ++c) put_glyph(s, f.cells[row - r0][c - c0][0]);
}

// The cheapest motion from the cursor to (row, col) of the terminal: its
// address, or a motion up or down and one along the row, from where the
// cursor stands or from the margin; no_route when none. `up_down` is given
// the motion up or down.
void best_motion(screen& s, int row, int col, route& best, route& up_down) {
  best.length = no_route;
  up_down.length = no_route;
  if (const motion* kept = kept_address(s, row, col)) {
    offer(best, kept->bytes, kept->length);
  } else {
    char seq[cap_size];
    int cup = format_move(*s.tc, row, col, seq, sizeof seq);
    if (cup > 0) offer(best, seq, cup);
  }
  if (!s.at_known) return;
  // While a wrap is pending, only the carriage return moves predictably.
  bool wrap_pending = s.at_col >= s.cols;
  along_column(s, s.at_row, row, up_down);
  if (up_down.length == no_route) return;
  route along;
  if (!wrap_pending) {
    along_row(s, s.at_col, col, along);
    if (along.length < no_route) offer(best, up_down.bytes, up_down.length, along.bytes, along.length);
  }
  char margin[1 + sizeof up_down.bytes];
  margin[0] = '\r';
  std::memcpy(margin + 1, up_down.bytes, static_cast<std::size_t>(up_down.length));
  along_row(s, 0, col, along);
  if (along.length < no_route) offer(best, margin, 1 + up_down.length, along.bytes, along.length);
}

// A glyph written with a wrap pending goes to the start of the next row.
bool wraps_to(const screen& s, int row, int col) {
  return s.at_known && s.at_col >= s.cols && row == s.at_row + 1 && col == 0 && row < s.rows;
}

// What moving the cursor to (row, col) of the terminal costs, for an erase
// or, with `drawing`, for a glyph drawn there.
int motion_cost_to(screen& s, int row, int col, bool drawing) {
  if (s.at_known && s.at_row == row && s.at_col == col) return 0;
  if (drawing && wraps_to(s, row, col)) return 0;
  route best, up_down;
  best_motion(s, row, col, best, up_down);
  return best.length;
}

// The cheapest way from the cursor to (row, col) of the terminal: a motion
// (best_motion), or, after a motion up or down (from the margin or not),
// the cells of the frame before col written over with what they already
// show, with the pen that is set or, when the cell at col is drawn next,
// the one it needs. The cells of the row before col show the frame
// already: rows are drawn in order.
void move_to(screen& s, int row, int col, const frame& f, int r0, int c0, bool drawing_there = true) {
  if (s.at_known && s.at_row == row && s.at_col == col) return;
  if (drawing_there && wraps_to(s, row, col)) return;  // the glyph wraps there
  route best, up_down;
  best_motion(s, row, col, best, up_down);
  if (s.at_known && up_down.length < no_route) {
    bool wrap_pending = s.at_col >= s.cols;
    const unsigned char* target = f.cells[row - r0][col - c0];
    for (int from_margin = 0; from_margin < 2; ++from_margin) {
      int from = from_margin ? 0 : s.at_col;
      if ((!from_margin && wrap_pending) || from < c0 || from >= col) continue;
      int prefix = from_margin + up_down.length, limit = best.length - prefix;
      if (limit <= 0) continue;
      pen p = s.current;
      bool worth = s.pen_known && rewrite_cost(s, row, from, col, f, r0, c0, p, limit) <= limit;
      if (!worth && drawing_there && !is_blank(target[0])) {
        p = s.pens[target[1]];  // taken a little early
        worth = rewrite_cost(s, row, from, col, f, r0, c0, p, limit) <= limit;
      }
      if (!worth) continue;
      if (from_margin) put(s, "\r", 1);
      put(s, up_down.bytes, up_down.length);
      s.at_row = row;
      s.at_col = from;
      set_pen(s, p);
      rewrite(s, row, col, f, r0, c0);
      return;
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

// Whether two cells show the same on this terminal: the same glyph in the
// same look, the foreground aside for a blank not in reverse video.
bool looks_same(const screen& s, const unsigned char* a, const unsigned char* b) {
  if (cp866::glyph[a[0]] != cp866::glyph[b[0]]) return false;
  const pen& pa = s.pens[a[1]];
  const pen& pb = s.pens[b[1]];
  if (is_blank(a[0]) && !pa.reverse && !pb.reverse) return pa.bg == pb.bg && pa.blink == pb.blink;
  return same_pen(pa, pb);
}

// The first cell of the row from c on whose bytes differ from what is
// shown, page_cols if none; unchanged cells are passed over four at a time.
int next_different(const unsigned char (*now)[2], const unsigned char (*was)[2], int c) {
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

// The first cell of the row from c on that the terminal shows differently
// from the frame, page_cols if none.
int next_changed(const screen& s, const unsigned char (*now)[2], const unsigned char (*was)[2], int c) {
  for (;; ++c) {
    c = next_different(now, was, c);
    if (c == page_cols || !looks_same(s, now[c], was[c])) return c;
  }
}

// ---- Erasing ----------------------------------------------------------------

bool erasable_glyph(unsigned char ch) { return ch == ' ' || ch == 0; }

// Whether an erase with pen p set leaves the same cells on every terminal of
// this description: with bce erased cells take p's background, without it
// the default colours (so p must have them); reverse and blink are kept by
// some terminals and not by others.
bool can_erase_with(const screen& s, const pen& p) {
  return !p.reverse && !p.blink && (s.tc->back_colour_erase || p.bg < 0);
}

// Whether a cell erased with pen p shows what the frame has there.
bool erased_shows(const screen& s, const unsigned char* cell, const pen& p) {
  if (!erasable_glyph(cell[0])) return false;
  const pen& own = s.pens[cell[1]];
  return own.bg == p.bg && !own.reverse && !own.blink;
}

bool changed_cell(const screen& s, const unsigned char* a, const unsigned char* b) {
  return (a[0] != b[0] || a[1] != b[1]) && !looks_same(s, a, b);
}

int length_of(const char* cap) { return static_cast<int>(std::strlen(cap)); }

// What moving along the page row r from page column `from` to `to` costs:
// the cheapest relative motion or the address.
int motion_cost(screen& s, int r, int from, int to) {
  if (from == to) return 0;
  route along;
  along_row(s, page_left(s) + from, page_left(s) + to, along);
  const motion* cup = kept_address(s, page_top(s) + r, page_left(s) + to);
  int address = cup != nullptr ? cup->length : no_route;
  return along.length < address ? along.length : address;
}

// Going on from page column `from` to `to` by writing the cells between
// costs at least their bytes; moving, the motion.
int going_on_cost(screen& s, const frame& f, int r, int from, int to) {
  int best = motion_cost(s, r, from, to), bytes = 0;
  for (int c = from; c < to && bytes < best; ++c) bytes += glyph_bytes(f.cells[r][c][0]);
  return bytes < best ? bytes : best;
}

enum class erase_kind { none, chars, to_end, to_start, below };

struct erase_plan {
  erase_kind kind;
  int at;         // the page column the erase is sent at
  int count;      // cells, for chars
  int resume;     // the page column to go on from
  int run_end;    // the end of the run of cells the erase could have left right
};

// The terminal's rows below the page row r, on the page and off it, all
// left right by erasing with pen p; a lower bound of the bytes of writing
// their changes instead, or -1 when they would not be left right.
int erasable_below(const screen& s, const frame& f, const frame& was, int r, const pen& p) {
  if (page_top(s) + page_rows != s.rows) return -1;
  if (p.bg >= 0 && (page_left(s) != 0 || s.cols != page_cols)) return -1;
  int floor = 0;
  for (int y = r + 1; y < page_rows; ++y)
    for (int c = 0; c < page_cols; ++c) {
      if (!erased_shows(s, f.cells[y][c], p)) return -1;
      if (changed_cell(s, f.cells[y][c], was.cells[y][c])) ++floor;
    }
  return floor;
}

// At the changed blank cell (r, c), with p the pen it needs: the cheapest of
// writing the run of blanks that follows it and erasing the run instead
// (ech, el, el1 or ed), counted with the motion to the next change.
erase_plan plan_erase(screen& s, const frame& f, const frame& was, int r, int c, const pen& p) {
  const caps& tc = *s.tc;
  const unsigned char (*now)[2] = f.cells[r];
  const unsigned char (*then)[2] = was.cells[r];
  int write = 0, last = c, e = c;
  for (; e < page_cols && erased_shows(s, now[e], p); ++e) {
    if (!changed_cell(s, now[e], then[e])) continue;
    if (e > last + 1) write += going_on_cost(s, f, r, last + 1, e);
    write += 1;
    last = e;
  }
  erase_plan best{erase_kind::none, c, 0, last + 1, e};
  // No erase is shorter than 3 bytes, nor one within a row than 4: short runs
  // (the blanks between words) are written without weighing more.
  if (write < 3 || (write < 4 && e < page_cols)) return best;
  // An erase may start further left, over blanks that it leaves as they are,
  // where the cursor gets to for less.
  int lead = c;
  while (lead > 0 && erased_shows(s, now[lead - 1], p)) --lead;
  int r0 = page_top(s), c0 = page_left(s);
  int to_c = motion_cost_to(s, r0 + r, c0 + c, true);
  int erase_at_c = motion_cost_to(s, r0 + r, c0 + c, false);
  int to_lead = lead < c ? motion_cost_to(s, r0 + r, c0 + lead, false) : erase_at_c;
  int start = to_lead < erase_at_c ? lead : c, to_start = to_lead < erase_at_c ? to_lead : erase_at_c;
  int next = next_changed(s, now, then, last + 1);
  bool more = next < page_cols;
  int best_cost = to_c + write + (more ? going_on_cost(s, f, r, last + 1, next) : 0);
  // Writing up to the last column leaves the cursor where only an address
  // moves it predictably.
  if (!more && c0 + last + 1 == s.cols) ++best_cost;
  auto consider = [&](erase_kind kind, int at, int count, int cost) {
    if (cost >= best_cost) return;
    best = {kind, at, count, more ? next : page_cols, e};
    best_cost = cost;
  };
  if (tc.erase_chars[0] != 0) {
    const int starts[] = {c, lead};
    for (int at : starts) {
      motion spare;
      const motion& ech = motion_by(s, s.erase_by, format_erase, last - at + 1, spare);
      if (ech.length > 0)
        consider(erase_kind::chars, at, last - at + 1,
                 (at == c ? erase_at_c : to_lead) + ech.length + (more ? motion_cost(s, r, at, next) : 0));
    }
  }
  bool page_right_is_edge = c0 + page_cols == s.cols, page_left_is_edge = c0 == 0;
  if (e == page_cols && (page_right_is_edge || p.bg < 0)) {
    if (tc.erase_to_end[0] != 0) consider(erase_kind::to_end, start, 0, to_start + length_of(tc.erase_to_end));
    if (tc.erase_below[0] != 0) {
      int below = erasable_below(s, f, was, r, p);
      if (below > 0) {
        best_cost += below;  // every other way still has the rows below to write
        consider(erase_kind::below, start, 0, to_start + length_of(tc.erase_below));
      }
    }
  }
  if (tc.erase_to_start[0] != 0 && lead == 0 && (page_left_is_edge || p.bg < 0))
    consider(erase_kind::to_start, last, 0,
             motion_cost_to(s, r0 + r, c0 + last, false) + length_of(tc.erase_to_start) +
                 (more ? motion_cost(s, r, last, next) : 0));
  return best;
}

// A blank's pen must change: it takes the foreground of the glyph that
// follows the blanks from page column `from` on, when that glyph is drawn
// next in the same background, so that one colour sequence serves both.
void take_foreground_ahead(const screen& s, const frame& f, const frame& was, int r, int from, pen& p) {
  for (int k = from; k < page_cols; ++k) {
    const unsigned char* cell = f.cells[r][k];
    const pen& own = s.pens[cell[1]];
    if (own.bg != p.bg || own.reverse != p.reverse || own.blink != p.blink) return;
    if (is_blank(cell[0])) continue;
    if (changed_cell(s, cell, was.cells[r][k])) {
      p.fg = own.fg;
      p.bold = own.bold;
    }
    return;
  }
}

void send_erase(screen& s, const frame& f, const frame& was, int r, const erase_plan& plan) {
  int r0 = page_top(s), c0 = page_left(s);
  move_to(s, r0 + r, c0 + plan.at, f, r0, c0, false);
  pen p;
  pen_for_cell(s, f.cells[r][plan.at], p);
  if (!(s.pen_known && same_pen(s.current, p)) && plan.kind == erase_kind::chars)
    take_foreground_ahead(s, f, was, r, plan.resume, p);
  set_pen(s, p);
  switch (plan.kind) {
    case erase_kind::chars: {
      motion spare;
      const motion& ech = motion_by(s, s.erase_by, format_erase, plan.count, spare);
      put(s, ech.bytes, ech.length);
      break;
    }
    case erase_kind::to_end: put(s, s.tc->erase_to_end); break;
    case erase_kind::to_start: put(s, s.tc->erase_to_start); break;
    case erase_kind::below: put(s, s.tc->erase_below); break;
    case erase_kind::none: break;
  }
}

// ---- Drawing the cells ------------------------------------------------------

// Draws the cells of f that differ from was, what the terminal shows.
void draw_cells(screen& s, const frame& f, const frame& was) {
  int r0 = page_top(s), c0 = page_left(s);
  bool corner_scrolls = s.tc->auto_margins && !s.tc->late_wrap;
  for (int r = 0; r < page_rows; ++r) {
    if (std::memcmp(f.cells[r], was.cells[r], sizeof f.cells[r]) == 0) continue;
    int no_erase_before = 0;  // where erasing was found not worth it
    for (int c = 0; c < page_cols; ++c) {
      c = next_changed(s, f.cells[r], was.cells[r], c);
      if (c == page_cols) break;
      const unsigned char* cell = f.cells[r][c];
      // Writing the last cell of such a terminal would scroll it.
      if (corner_scrolls && r0 + r == s.rows - 1 && c0 + c == s.cols - 1) continue;
      pen p;
      pen_for_cell(s, cell, p);
      if (c >= no_erase_before && erasable_glyph(cell[0]) && can_erase_with(s, p)) {
        erase_plan plan = plan_erase(s, f, was, r, c, p);
        if (plan.kind != erase_kind::none) {
          send_erase(s, f, was, r, plan);
          if (plan.kind == erase_kind::below) return;
          c = plan.resume - 1;
          continue;
        }
        no_erase_before = plan.run_end;
      }
      // The usual case, the next cell of a run in the same pen, is settled here.
      if (!(s.at_known && s.at_row == r0 + r && s.at_col == c0 + c)) {
        move_to(s, r0 + r, c0 + c, f, r0, c0);
        pen_for_cell(s, cell, p);
      }
      if (!(s.pen_known && same_pen(s.current, p))) {
        if (is_blank(cell[0]) && !p.reverse) take_foreground_ahead(s, f, was, r, c + 1, p);
        set_pen(s, p);
      }
      put_glyph(s, cell[0]);
    }
  }
}

// The pen to clear the screen with: where the terminal erases in the current
// background and the page covers it, that of the blanks most of the page
// has; otherwise the default colours, which any clear leaves.
pen clearing_pen(const screen& s, const frame& f) {
  if (!s.tc->back_colour_erase || s.rows != page_rows || s.cols != page_cols) return default_pen;
  int count[256] = {};
  for (const auto& row : f.cells)
    for (const auto& cell : row)
      if (erasable_glyph(cell[0])) ++count[cell[1]];
  int by_background[17] = {};
  for (int a = 0; a < 256; ++a)
    if (can_erase_with(s, s.pens[a])) by_background[s.pens[a].bg + 1] += count[a];
  int bg = 0;
  for (int k = 1; k < 17; ++k)
    if (by_background[k] > by_background[bg]) bg = k;
  int best = -1;
  for (int a = 0; a < 256; ++a)
    if (can_erase_with(s, s.pens[a]) && s.pens[a].bg + 1 == bg && (best < 0 || count[a] > count[best])) best = a;
  return best >= 0 && count[best] > 0 ? s.pens[best] : default_pen;
}

// Clears the terminal to draw f whole; s.cleared is then what it shows, in
// the frame's terms: each cell the clear left right as f has it, any other
// different from f.
void start_whole(screen& s, const frame& f) {
  pen p = clearing_pen(s, f);
  s.pen_known = false;
  set_pen(s, p);
  put(s, s.tc->clear);
  s.at_row = s.at_col = 0;
  s.at_known = true;
  for (int r = 0; r < page_rows; ++r)
    for (int c = 0; c < page_cols; ++c) {
      const unsigned char* cell = f.cells[r][c];
      s.cleared.cells[r][c][0] = erased_shows(s, cell, p) ? cell[0] : static_cast<unsigned char>(cell[0] ^ 1);
      s.cleared.cells[r][c][1] = cell[1];
    }
}

// Drawing f whole costs at least the clear and the bytes of every cell a
// clear cannot leave right; counted until it reaches `enough`.
int whole_floor(const screen& s, const frame& f, int enough) {
  int bytes = length_of(s.tc->clear);
  for (int r = 0; r < page_rows && bytes < enough; ++r)
    for (int c = 0; c < page_cols; ++c)
      if (!erasable_glyph(f.cells[r][c][0])) bytes += glyph_bytes(f.cells[r][c][0]);
  return bytes;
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
// fewer bytes: that is tried only for changes that cost more than the
// least a whole page can.
void draw_changes(screen& s, const frame& f) {
  int start = s.out_len;
  drawing_state before = state_of(s);
  draw_cells(s, f, s.shown);
  int changes = s.out_len - start;
  if (whole_floor(s, f, changes) >= changes) return;
  drawing_state after = state_of(s);
  set_state(s, before);
  start_whole(s, f);
  draw_cells(s, f, s.cleared);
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
  move_to(s, r0 + f.cursor_row, c0 + f.cursor_col, f, r0, c0, false);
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
    start_whole(s, f);
    draw_cells(s, f, s.cleared);
  } else {
    draw_changes(s, f);
  }
  place_cursor(s, f);
  // Without colours most of the page is in the default rendition, which the
  // next change then starts in; anything else written to the terminal
  // meanwhile does not come out in reverse video either.
  if (s.tc->colours == palette::none && s.pen_known && !same_pen(s.current, default_pen)) set_pen(s, default_pen);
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
