// The renderer: the page's cells to terminal bytes, only what changed. The
// output buffer, the pens and presenting a frame; the parts it draws with
// are declared in term_draw.h.
#include "term_render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "cp866.h"
#include "term_draw.h"

namespace term {
namespace drawing {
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

}  // namespace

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

bool flush(screen& s) {
  if (s.out_len == 0) return true;
  bool ok = write_all(s, s.out, s.out_len);
  s.out_len = 0;
  s.sgr_at = -1;
  return ok;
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

// ---- Pens -------------------------------------------------------------------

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

// ---- Presenting a frame -----------------------------------------------------

bool looks_same(const screen& s, const unsigned char* a, const unsigned char* b) {
  if (cp866::glyph[a[0]] != cp866::glyph[b[0]]) return false;
  const pen& pa = s.pens[a[1]];
  const pen& pb = s.pens[b[1]];
  if (is_blank(a[0]) && !pa.reverse && !pb.reverse) return pa.bg == pb.bg && pa.blink == pb.blink;
  return same_pen(pa, pb);
}

namespace {

bool cursor_on_page(const frame& f) {
  return f.cursor_row >= 0 && f.cursor_row < page_rows && f.cursor_col >= 0 && f.cursor_col < page_cols;
}

bool same_frame(const frame& a, const frame& b) {
  bool ca = cursor_on_page(a), cb = cursor_on_page(b);
  if (ca != cb) return false;
  if (ca && (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)) return false;
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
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

}  // namespace

int next_changed(const screen& s, const unsigned char (*now)[2], const unsigned char (*was)[2], int c) {
  for (;; ++c) {
    c = next_different(now, was, c);
    if (c == page_cols || !looks_same(s, now[c], was[c])) return c;
  }
}

namespace {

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
  if (s.after_clear != nullptr) put(s, s.after_clear);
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

// Every cell written over, as though each showed something else.
void overwrite_cells(screen& s, const frame& f) {
  for (int r = 0; r < page_rows; ++r)
    for (int c = 0; c < page_cols; ++c) {
      s.shown.cells[r][c][0] = static_cast<unsigned char>(f.cells[r][c][0] ^ 1);
      s.shown.cells[r][c][1] = f.cells[r][c][1];
    }
  draw_cells(s, f, s.shown);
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
}  // namespace drawing

using namespace drawing;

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
  s.cells_unknown = false;
  s.showing_notice = false;
  s.pen_known = false;
  s.at_known = false;
  s.cursor_state_known = false;
  s.cursor_visible = false;
  s.bell_pending = false;
  s.on_interrupt = nullptr;
  s.after_clear = nullptr;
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

void forget_cells(screen& s) {
  if (s.showing_notice) s.contents_known = false;  // the notice is drawn again whole
  s.cells_unknown = true;
  s.pen_known = false;
  s.at_known = false;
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
  if (!everything && !s.cells_unknown && same_frame(f, s.shown)) return flush(s);
  ++s.draws;
  if (!cursor_on_page(f) && (s.cursor_visible || !s.cursor_state_known)) {
    put(s, s.tc->hide_cursor);
    s.cursor_visible = false;
    s.cursor_state_known = true;
  }
  if (everything) {
    start_whole(s, f);
    draw_cells(s, f, s.cleared);
  } else if (s.cells_unknown) {
    overwrite_cells(s, f);
  } else {
    draw_changes(s, f);
  }
  s.cells_unknown = false;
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

bool present_whole_with(screen& s, const frame& f, const char* after_clear) {
  s.contents_known = false;
  s.after_clear = after_clear;
  bool ok = present(s, f);
  s.after_clear = nullptr;
  return ok;
}

int restore_sequence(const caps& tc, char* out, int size) {
  // The screen is blanked before it is given back, so that no ballot stays
  // in view where the terminal has no separate screen to return to.
  return std::snprintf(out, static_cast<std::size_t>(size), "%s%s%s%s%s", tc.sgr0, tc.clear, tc.show_cursor,
                       tc.keypad_off, tc.leave_screen);
}

}  // namespace term
