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

void blank_area() {
  pg_kvdrtc(1, highest_row, lowest_row, x + first_col, x + last_col, ' ');
  pg_kvdrta(1, highest_row, lowest_row, x + first_col, x + last_col, steady, green, white);
}

}  // namespace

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
  int lines = 0;
  for (const note_lines& one : held) lines += one.count;
  int top = y + 1;
  if (top + lines - 1 > lowest_row) top = lowest_row - lines + 1;
  if (top < highest_row) top = highest_row;
  // The notes first in the list keep their place when not all fit.
  int row = top;
  for (const note_lines& one : held)
    for (int i = 0; i < one.count && row <= lowest_row; ++i) paint_line(static_cast<short>(row++), one.line[i]);
}

void notes_step_aside() { blank_area(); }

}  // namespace app
