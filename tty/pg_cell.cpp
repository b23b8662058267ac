#include "pc.h"
#include "tty.h"

// Cells are addressed linearly from the page's base, unclipped; one that
// falls outside video memory does not exist.
unsigned char* pg_cell(short page, short row, short col) {
  long addr = pg_nastr(page) + 160L * row + 2L * col;
  if (addr < 0 || addr + 1 >= pc::video_size) return nullptr;
  return &pc::video[addr];
}
