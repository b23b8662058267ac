/*
 * Sets only the character byte, so the cell keeps its colours.
 */
#include "tty.h"

void pg_simvl(short page, short row, short col, short ch) {
  if (unsigned char* cell = pg_cell(page, row, col)) cell[0] = static_cast<unsigned char>(ch);
}
