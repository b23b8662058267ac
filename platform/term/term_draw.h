// Inside the renderer: what its parts share. The output buffer, the pens
// and presenting a frame are in term_render.cpp, the search for the cheapest
// cursor motion in term_motion.cpp, the erases weighed against writing
// blanks in term_erase.cpp, the notice for a small window in
// term_notice.cpp. Only these files include it.
#pragma once

#include <cstring>

#include "cp866.h"
#include "term_render.h"

namespace term::drawing {

// ---- The output buffer (term_render.cpp) ------------------------------------

// Queues bytes for the next write; plain colour sequences that meet are
// joined into one.
void put(screen& s, const char* bytes, int n);
void put(screen& s, const char* text);
// Writes what is queued; false when the terminal could not be written.
bool flush(screen& s);
// Queues a cell's glyph, in UTF-8, where the cursor stands, and follows the cursor.
void put_glyph(screen& s, unsigned char ch);

inline int glyph_bytes(unsigned char ch) { return cp866::utf8_glyph.of[ch].length; }
inline bool is_blank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }
inline int length_of(const char* cap) { return static_cast<int>(std::strlen(cap)); }

// ---- Pens (term_render.cpp) -------------------------------------------------

// A pen is five bytes without padding, so its fields compare as one block.
static_assert(sizeof(pen) == 5);
inline bool same_pen(const pen& a, const pen& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline constexpr pen default_pen{-1, -1, false, false, false};

// The pen a cell needs; a blank shows no foreground (unless in reverse
// video, where the foreground is its colour), so it keeps the current one
// where that saves bytes. (Given back through p: a pen put together and
// returned in a register stalls the loads that follow.)
inline void pen_for_cell(const screen& s, const unsigned char* cell, pen& p) {
  p = s.pens[cell[1]];
  if (is_blank(cell[0]) && s.pen_known && !p.reverse) {
    p.fg = s.current.fg;
    p.bold = s.current.bold;
  }
}

void set_pen(screen& s, const pen& want);

// ---- Cells (term_render.cpp) ------------------------------------------------

inline int page_top(const screen& s) { return (s.rows - page_rows) / 2; }
inline int page_left(const screen& s) { return (s.cols - page_cols) / 2; }

// Whether two cells show the same on this terminal: the same glyph in the
// same look, the foreground aside for a blank not in reverse video.
bool looks_same(const screen& s, const unsigned char* a, const unsigned char* b);
// The first cell of the row from c on that the terminal shows differently
// from the frame, page_cols if none.
int next_changed(const screen& s, const unsigned char (*now)[2], const unsigned char (*was)[2], int c);

// ---- Cursor motions (term_motion.cpp) ---------------------------------------

constexpr int no_route = 1 << 20;  // the cost of a motion the terminal cannot make

// Every kept motion formatted afresh when next needed (a new terminal or size).
void forget_motions(screen& s);
// A motion with one parameter (a distance or a column), formatted the first
// time it is needed; one beyond the table is formatted into spare.
using formatter = int (*)(const caps&, int, char*, int);
const motion& motion_by(screen& s, motion* table, formatter format, int n, motion& spare);
// The cursor to (row, col) of the terminal by its address.
void move_exactly(screen& s, int row, int col);
// What moving the cursor to (row, col) of the terminal costs, for an erase
// or, with `drawing`, for a glyph drawn there.
int motion_cost_to(screen& s, int row, int col, bool drawing);
// What moving along the page row r from page column `from` to `to` costs:
// the cheapest relative motion or the address.
int motion_cost(screen& s, int r, int from, int to);
// The cheapest way from the cursor to (row, col) of the terminal: a motion
// (best_motion), or, after a motion up or down (from the margin or not),
// the cells of the frame before col written over with what they already
// show, with the pen that is set or, when the cell at col is drawn next,
// the one it needs. The cells of the row before col show the frame
// already: rows are drawn in order.
void move_to(screen& s, int row, int col, const frame& f, int r0, int c0, bool drawing_there = true);

// ---- Erases (term_erase.cpp) ------------------------------------------------

inline bool erasable_glyph(unsigned char ch) { return ch == ' ' || ch == 0; }

// Whether an erase with pen p set leaves the same cells on every terminal of
// this description: with bce erased cells take p's background, without it
// the default colours (so p must have them); reverse and blink are kept by
// some terminals and not by others.
bool can_erase_with(const screen& s, const pen& p);
// Whether a cell erased with pen p shows what the frame has there.
bool erased_shows(const screen& s, const unsigned char* cell, const pen& p);

enum class erase_kind { none, chars, to_end, to_start, below };

struct erase_plan {
  erase_kind kind;
  int at;         // the page column the erase is sent at
  int count;      // cells, for chars
  int resume;     // the page column to go on from
  int run_end;    // the end of the run of cells the erase could have left right
};

// At the changed blank cell (r, c), with p the pen it needs: the cheapest of
// writing the run of blanks that follows it and erasing the run instead
// (ech, el, el1 or ed), counted with the motion to the next change.
erase_plan plan_erase(screen& s, const frame& f, const frame& was, int r, int c, const pen& p);
void send_erase(screen& s, const frame& f, const frame& was, int r, const erase_plan& plan);
// A blank's pen must change: it takes the foreground of the glyph that
// follows the blanks from page column `from` on, when that glyph is drawn
// next in the same background, so that one colour sequence serves both.
void take_foreground_ahead(const screen& s, const frame& f, const frame& was, int r, int from, pen& p);

// ---- The notice for a small window (term_notice.cpp) ------------------------

// Clears the terminal and asks, in its middle, for a window of 80x25.
void draw_notice(screen& s);

}  // namespace term::drawing
