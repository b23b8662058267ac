#include <cstdio>

#include "tty.h"

// The number in five cells; -1313 when the first is blank or they hold no
// number, and a number beyond 16 bits is held at the nearest limit.
short pg_int(short page, short row, short col) {
  constexpr short no_number = -1313;
  char field[6];
  for (int i = 0; i < 5; ++i) field[i] = static_cast<char>(pg_char(page, row, static_cast<short>(col + i)));
  field[5] = 0;
  if (field[0] == ' ') return no_number;
  int value = 0;
  if (std::sscanf(field, "%d", &value) != 1) return no_number;
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<short>(value);
}
