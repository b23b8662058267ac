/*
 * Writes one cell per byte, unclipped: past column 79 it continues on the next row.
 */
#include "tty.h"

void pg_string(short page, short row, short col, const char* text) {
  for (int i = 0; text[i] != 0; ++i) pg_simvl(page, row, static_cast<short>(col + i), text[i]);
}
