// The field editor: the cells are the field's only buffer.
#include "pc.h"
#include "tty.h"

namespace {

// last is an offset, not a count: with last = 3 the field has four cells, positions 0 to 3.
struct field {
  short page, row, col, last;
  void paint(int pos, short bg, short fg) const {
    pg_atribut(page, row, static_cast<short>(col + pos), colour::steady, bg, fg);
  }
  void field_colour(int pos) const { paint(pos, colour::red, colour::yellow); }
  void cursor_colour(int pos) const { paint(pos, colour::black, colour::yellow); }
  int char_at(int pos) const { return pg_char(page, row, static_cast<short>(col + pos)); }
  void put(int pos, int ch) const { pg_simvl(page, row, static_cast<short>(col + pos), static_cast<short>(ch)); }
};

// Overwrites in place; at the last cell the cursor stays, so the next key replaces that character.
void type_key(const field& f, int& pos, int k) {
  f.put(pos, k);
  f.field_colour(pos);
  if (pos < f.last) ++pos;
  f.cursor_colour(pos);
}

// Pulls the cells from the cursor on one to the left: "1234" with pos 2 becomes "134 " with pos 1.
void erase_backward(const field& f, int& pos) {
  if (pos == 0) return;
  f.field_colour(pos);
  for (int j = pos; j <= f.last; ++j) f.put(j - 1, f.char_at(j));
  f.put(f.last, ' ');
  --pos;
  f.cursor_colour(pos);
}

// The character under the cursor goes and pos stays: "1234" at pos 1 becomes "134 ".
void delete_forward(const field& f, int pos) {
  for (int j = pos; j <= f.last - 1; ++j) f.put(j, f.char_at(j + 1));
  f.put(f.last, ' ');
  f.cursor_colour(pos);
}

}  // namespace

// Nothing is cleared first, so typing starts at position 0 over what the cells already hold.
signed char pg_chislo(short page, short row, short col, short last, short type, short sign) {
  const field f{page, row, col, last};
  const bool point_and_e = type == pg_number || type == pg_text;
  int pos = 0;
  for (;;) {
    int k = pc::getch();
    switch (k) {
      case 0: {
        int s = pc::getch();
        bool ctrl = (pc::shift_state() & pc::shift_ctrl) != 0;
        if (s == pc::scan::del) {
          delete_forward(f, pos);
        } else if (!ctrl) {
          // The 0 is consumed but the scan code goes back, so the caller's next pc::getch gets it.
          pc::ungetch(s);
          f.field_colour(pos);
          return 0;
        } else {
          f.field_colour(pos);
          if (s == pc::scan::ctrl_left) {
            if (pos > 0) --pos;
            f.cursor_colour(pos);
          } else if (s == pc::scan::ctrl_right) {
            if (pos < f.last) ++pos;
            f.cursor_colour(pos);
          }
        }
        break;
      }
      case pc::key::backspace: erase_backward(f, pos); break;
      case ' ': type_key(f, pos, k); break;
      // Matched before the pg_text branch, so text fields obey sign too; a refused '-' is dropped
      // without ending the field.
      case '-':
        if (sign == pg_minus && pos != 0) type_key(f, pos, k);
        break;
      case '.':
      case 'e':
        if (point_and_e) type_key(f, pos, k);
        break;
      default:
        if (k >= '0' && k <= '9') {
          type_key(f, pos, k);
        } else if (type == pg_text) {
          if (k == pc::key::enter) return pc::key::enter;
          type_key(f, pos, k);
        } else {
          f.field_colour(pos);
          return static_cast<signed char>(k);
        }
    }
  }
}
