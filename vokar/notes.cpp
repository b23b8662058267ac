// The notes beside the main menu: what each kind of note says now, and the
// one routine that paints them all.
#include <cstring>

#include "tty.h"
#include "vokar.h"

namespace app {

using namespace colour;

namespace {

note_lines (&held)[static_cast<int>(note::kinds)] = power_on.notes;

// The area: columns x+29 to x+51, between the menu box's band and the
// frame; rows from y+1 down to the row above the help line, and as high as
// the row under the banner when the notes need more rows than that.
// A line stands from column x+30, or from x+29 when it needs every column.
constexpr int first_col = 29, text_col = 30, last_col = 51;  // from x
constexpr int highest_row = 7, lowest_row = 19;
static_assert(first_col + note_width - 1 == last_col);

note_lines& of(note kind) { return held[static_cast<int>(kind)]; }

unsigned char look_attribute(note_look look) {
  switch (look) {
    case note_look::warning: return attribute(steady, green, yellow);
    case note_look::alarm: return attribute(blink, green, red);
    default: return attribute(steady, green, white);
  }
}

void paint_look(short row, int from, int to, unsigned char a) {
  pg_kvdrta(1, row, row, static_cast<short>(x + from), static_cast<short>(x + to), a >> 7, (a >> 4) & 7, a & 15);
}

void paint_line(short row, const note_line& l) {
  int col = static_cast<int>(std::strlen(l.text)) > last_col - text_col + 1 ? first_col : text_col;
  pg_string(1, row, static_cast<short>(x + col), l.text);
  paint_look(row, col, last_col, look_attribute(l.look));
  if (l.alarm_from >= 0 && l.alarm_from < note_width)
    paint_look(row, col + l.alarm_from, last_col, look_attribute(note_look::alarm));
}

// Rows that a job's own message holds beside the menu; the notes keep off
// them and leave them as the job painted them. None when first > last.
short& kept_first = power_on.notes_kept_first;
short& kept_last = power_on.notes_kept_last;

bool kept(int row) { return row >= kept_first && row <= kept_last; }

void blank_area() {
  for (int row = highest_row; row <= lowest_row; ++row) {
    if (kept(row)) continue;
    short r = static_cast<short>(row);
    pg_kvdrtc(1, r, r, x + first_col, x + last_col, ' ');
    pg_kvdrta(1, r, r, x + first_col, x + last_col, steady, green, white);
  }
}

// The first row of each note when they stand from row `top` on, one after
// another in the order of the list; a note is never broken by a kept row:
// it moves below. Gives how many notes stand whole before the area ends.
int lay_out(int top, short (&first_row)[static_cast<int>(note::kinds)]) {
  int row = top, placed = 0;
  for (const note_lines& one : held) {
    if (one.count == 0) {
      first_row[placed++] = -1;
      continue;
    }
    if (row <= kept_last && row + one.count - 1 >= kept_first) row = kept_last + 1;
    if (row + one.count - 1 > lowest_row) break;
    first_row[placed++] = static_cast<short>(row);
    row += one.count;
  }
  return placed;
}

}  // namespace

void keep_notes_off_rows(short first, short last) {
  kept_first = first;
  kept_last = last;
}

void let_notes_use_all_rows() { keep_notes_off_rows(0, -1); }

void clear_note(note kind) { of(kind).count = 0; }

void add_note_line(note kind, note_look look, const char* text, int alarm_from) {
  note_lines& held_lines = of(kind);
  if (held_lines.count >= note_most_lines) return;
  note_line& l = held_lines.line[held_lines.count++];
  std::strncpy(l.text, text, note_width);
  l.text[note_width] = 0;
  l.look = look;
  l.alarm_from = static_cast<short>(alarm_from);
}

void set_note(note kind, note_look look, const char* line1, const char* line2, const char* line3,
              const char* line4) {
  clear_note(kind);
  const char* lines[note_most_lines] = {line1, line2, line3, line4};
  for (const char* text : lines)
    if (text != nullptr) add_note_line(kind, look, text);
}

void clear_notes() {
  for (note_lines& one : held) one.count = 0;
}

void paint_notes() {
  blank_area();
  constexpr int kinds = static_cast<int>(note::kinds);
  // From the row under the menu box's top, or higher when the notes need
  // more rows than that leaves; when not all fit even from the highest row,
  // the notes first in the list stand and the rest wait, each whole.
  short first_row[kinds];
  int top = y + 1, placed = lay_out(top, first_row);
  while (placed < kinds && top > highest_row) placed = lay_out(--top, first_row);
  for (int k = 0; k < placed; ++k)
    for (int i = 0; i < held[k].count; ++i) paint_line(static_cast<short>(first_row[k] + i), held[k].line[i]);
}

void notes_step_aside() { blank_area(); }

}  // namespace app
