#include "tty.h"

// A cell outside video memory reads as a blank.
int pg_char(short page, short row, short col) {
  unsigned char* cell = pg_cell(page, row, col);
  return cell ? cell[0] : ' ';
}
