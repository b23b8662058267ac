// The one menu routine: the main menu and the sub-menus of data entry and
// of the report.
#include "pc.h"
#include "tty.h"
#include "vokar.h"

namespace app {

namespace {

// Draws the menu that a menu struct describes and runs its key loop, all on page 1. choose paints
// the whole box once, then recolours just the rows the bar leaves and enters, and returns the
// item's number or 0 for Esc. The box stays on the screen after that; take_away, given the same
// menu, blanks its area.
short at(int v) { return static_cast<short>(v); }

void paint(int top, int bottom, int left, int right, const menu_look& look) {
  pg_kvdrta(1, at(top), at(bottom), at(left), at(right), look.blinking, look.bg, look.fg);
}

void paint_item(const menu& m, int item, bool chosen) {
  int row = m.first_item_row + item - 1;
  if (chosen) paint(row, row, m.chosen_left, m.chosen_right, m.chosen);
  else paint(row, row, m.plain_left, m.plain_right, m.plain);
}

void paint_box(const menu& m) {
  int bottom = m.top + m.lines - 1;
  pg_kvdrtc(1, at(m.top), at(bottom), at(m.left), at(m.right), ' ');
  paint(m.top, bottom, m.left, m.right, m.plain);
  for (int i = 0; i < m.lines; ++i) pg_string(1, at(m.top + i), at(m.text_col), m.box[i]);
}

}  // namespace

int choose(const menu& m, int start) {
  paint_box(m);
  // A start outside 1 to m.items falls back to item 1, so the bar begins on a real row.
  int item = start >= 1 && start <= m.items ? start : 1;
  for (;;) {
    paint_item(m, item, true);
    pg_poscur(25, 0);
    signed char s = static_cast<signed char>(pc::getch());
    switch (s) {
      case pc::key::enter: return item;
      case pc::key::esc: return 0;
      case pc::scan::up:
        paint_item(m, item, false);
        // The bar wraps round: with 4 items, Up on item 1 goes to 4 and Down on 4 goes to 1.
        item = item > 1 ? item - 1 : m.items;
        break;
      case pc::scan::down:
        paint_item(m, item, false);
        item = item < m.items ? item + 1 : 1;
        break;
      default: break;
    }
  }
}

void take_away(const menu& m) {
  int bottom = m.top + m.lines - 1;
  pg_kvdrtc(1, at(m.top), at(bottom), at(m.left), at(m.right), ' ');
  paint(m.top, bottom, m.left, m.right, {colour::steady, colour::green, colour::white});
}

}  // namespace app
