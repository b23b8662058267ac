// The renderer's erases: a run of blanks erased (ech, el, el1 or ed) where
// that costs fewer bytes than writing it, and only where every terminal of
// the description leaves the same cells.
#include "term_draw.h"

namespace term::drawing {
namespace {

bool changed_cell(const screen& s, const unsigned char* a, const unsigned char* b) {
  return (a[0] != b[0] || a[1] != b[1]) && !looks_same(s, a, b);
}

// Going on from page column `from` to `to` by writing the cells between
// costs at least their bytes; moving, the motion.
int going_on_cost(screen& s, const frame& f, int r, int from, int to) {
  int best = motion_cost(s, r, from, to), bytes = 0;
  for (int c = from; c < to && bytes < best; ++c) bytes += glyph_bytes(f.cells[r][c][0]);
  return bytes < best ? bytes : best;
}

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

}  // namespace

bool can_erase_with(const screen& s, const pen& p) {
  return !p.reverse && !p.blink && (s.tc->back_colour_erase || p.bg < 0);
}

bool erased_shows(const screen& s, const unsigned char* cell, const pen& p) {
  if (!erasable_glyph(cell[0])) return false;
  const pen& own = s.pens[cell[1]];
  return own.bg == p.bg && !own.reverse && !own.blink;
}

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

}  // namespace term::drawing
