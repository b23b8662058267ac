#include "tty.h"

// Corners first, then the edges between them, so that degenerate frames
// come out as the order of writing makes them.
void pg_ramka2(short page, short top, short bottom, short left, short right) {
  pg_simvl(page, top, left, 201);
  pg_simvl(page, top, right, 187);
  pg_simvl(page, bottom, left, 200);
  pg_simvl(page, bottom, right, 188);
  for (int c = left + 1; c <= right - 1; ++c) pg_simvl(page, top, static_cast<short>(c), 205);
  for (int c = left + 1; c <= right - 1; ++c) pg_simvl(page, bottom, static_cast<short>(c), 205);
  for (int r = top + 1; r <= bottom - 1; ++r) pg_simvl(page, static_cast<short>(r), right, 186);
  for (int r = top + 1; r <= bottom - 1; ++r) pg_simvl(page, static_cast<short>(r), left, 186);
}
