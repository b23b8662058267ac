// The table of page bases, calibrated against where the display keeps them.
#include "cp866.h"
#include "pc.h"
#include "tty.h"

long pg_adr[4];
int pg_ready = 0;

namespace {

bool marker_at(long p) {
  if (p + 2 < 0 || p + 6 >= pc::video_size) return false;
  return pc::video[p + 2] == 225 && pc::video[p + 4] == 226 && pc::video[p + 6] == 224;
}

// Looks for the marker nearest the page's initial base, forward first; a
// page whose marker is nowhere keeps its initial base.
long find_marker(long base) {
  for (long d = 0; base + d + 6 < pc::video_size || base - d + 2 >= 0; ++d) {
    if (marker_at(base + d)) return base + d;
    if (marker_at(base - d)) return base - d;
  }
  return base;
}

void calibrate() {
  for (int k = 0; k < 4; ++k) pg_adr[k] = long{k} * pc::page_size;
  for (int k = 0; k < 4; ++k) {
    pg_page(k);
    pg_poscur(0, 0);
    std::fprintf(pc::conout, "%dстр\n"_866, k);
    std::fflush(pc::conout);
    pg_adr[k] = find_marker(pg_adr[k]);
  }
  pg_ready = 1;
}

}  // namespace

long pg_nastr(short page) {
  if (page < 0 || page > 3) page = 0;
  if (pg_ready != 1) {
    calibrate();
    pg_page(page);
  }
  return pg_adr[page];
}
