/*
 * Sets only the attribute byte; a cell outside video memory is skipped.
 */
#include "tty.h"

void pg_atribut(short page, short row, short col, short blink, short bg, short fg) {
  if (unsigned char* cell = pg_cell(page, row, col)) cell[1] = colour::attribute(blink, bg, fg);
}
