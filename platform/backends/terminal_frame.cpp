// The frame the renderer draws: the shown page of video memory.
#include <cstring>

#include "pc.h"
#include "terminal.h"
#include "term_render.h"

namespace pc {

// A row lies in video memory as the frame holds it, character and attribute
// per cell, so a whole row is copied at once; a cell outside video memory
// shows as a blank.
void take_frame(term::frame& f) {
  static_assert(sizeof f.cells[0] == row_bytes);
  long base = display_base(shown_page());
  for (int r = 0; r < term::page_rows; ++r) {
    long row_addr = base + long{r} * row_bytes;
    if (row_addr >= 0 && row_addr + row_bytes <= video_size) {
      std::memcpy(f.cells[r], video + row_addr, row_bytes);
      continue;
    }
    for (int c = 0; c < term::page_cols; ++c) {
      long addr = row_addr + c * 2;
      bool inside = addr >= 0 && addr + 1 < video_size;
      f.cells[r][c][0] = inside ? video[addr] : ' ';
      f.cells[r][c][1] = inside ? video[addr + 1] : 0x07;
    }
  }
  get_cursor(shown_page(), f.cursor_row, f.cursor_col);
}

}  // namespace pc
