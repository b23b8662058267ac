// The renderer's cursor motions: the cheapest way to a cell, weighed among
// the terminal's address, its relative motions and writing over cells with
// what they already show. Each motion is formatted once and kept.
#include <cstring>

#include "term_draw.h"

namespace term::drawing {
namespace {

void keep(motion& m, const char* bytes, int n) {
  bool fits = n > 0 && n <= static_cast<int>(sizeof m.bytes);
  if (fits) std::memcpy(m.bytes, bytes, static_cast<std::size_t>(n));
  m.length = static_cast<signed char>(fits ? n : 0);
}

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

// The cheapest way found so far: its bytes, and their number.
struct route {
  char bytes[4 * cap_size];
  int length;
};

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

}  // namespace

void forget_motions(screen& s) {
  for (auto& row : s.to_cell)
    for (motion& m : row) m.length = -1;
  for (int i = 0; i < motion_span; ++i)
    s.to_column[i].length = s.right_by[i].length = s.left_by[i].length = s.erase_by[i].length = s.down_by[i].length =
        s.up_by[i].length = s.to_row[i].length = -1;
}

const motion& motion_by(screen& s, motion* table, formatter format, int n, motion& spare) {
  motion& m = n >= 0 && n < motion_span ? table[n] : spare;
  if (&m == &spare || m.length < 0) {
    char seq[cap_size];
    keep(m, seq, format(*s.tc, n, seq, sizeof seq));
  }
  return m;
}

void move_exactly(screen& s, int row, int col) {
  char seq[cap_size];
  int n = address_of(s, row, col, seq, sizeof seq);
  put(s, seq, n);
  s.at_row = row;
  s.at_col = col;
  s.at_known = true;
}

int motion_cost_to(screen& s, int row, int col, bool drawing) {
  if (s.at_known && s.at_row == row && s.at_col == col) return 0;
  if (drawing && wraps_to(s, row, col)) return 0;
  route best, up_down;
  best_motion(s, row, col, best, up_down);
  return best.length;
}

int motion_cost(screen& s, int r, int from, int to) {
  if (from == to) return 0;
  route along;
  along_row(s, page_left(s) + from, page_left(s) + to, along);
  const motion* cup = kept_address(s, page_top(s) + r, page_left(s) + to);
  int address = cup != nullptr ? cup->length : no_route;
  return along.length < address ? along.length : address;
}

void move_to(screen& s, int row, int col, const frame& f, int r0, int c0, bool drawing_there) {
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
  s.at_known = true;  // an address, where the cursor was not known
}

}  // namespace term::drawing
