// A machine as it is switched on, over the in-memory PC, with the program
// on it as freshly loaded: for the tests, the fuzzers and the benchmarks
// that run the program again and again in one process.
#pragma once

#include "mem.h"
#include "vokar.h"

// A new in-memory PC (no keys, the default page bases), the store and the
// notes as a fresh program holds them, and the screen library's table of
// pages to be set up again.
inline void fresh_machine() {
  pcm::reset();
  app::fresh_program();
}
