/*
 * Fills with both ends included; a range whose end precedes its start writes nothing.
 */
#include "tty.h"

void pg_kvdrtc(short page, short row1, short row2, short col1, short col2, short ch) {
  for (int r = row1; r <= row2; ++r)
    for (int c = col1; c <= col2; ++c) pg_simvl(page, static_cast<short>(r), static_cast<short>(c), ch);
}
