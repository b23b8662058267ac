#include "tty.h"

// The parts are added, not or-ed, and wrap in 8 bits.
void pg_atribut(short page, short row, short col, short blink, short bg, short fg) {
  if (unsigned char* cell = pg_cell(page, row, col))
    cell[1] = static_cast<unsigned char>(128 * (blink & 1) + 16 * bg + fg);
}
