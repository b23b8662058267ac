// The program driven key by key, in process: it runs on a thread of its own
// over the PC model's in-memory pages, and each present goes through the
// real renderer to a terminal file descriptor. The key read hands over to
// the benchmark and waits for the next key it feeds.
#pragma once

#include "backend.h"
#include "term_caps.h"
#include "term_render.h"

namespace driven {

// What one key cost, from the moment the program got it to the moment it
// had presented the result and asked for the next key.
struct step {
  long long ns;
  long long program_ns, frame_ns, render_ns;  // its parts: the program's work, taking the frame, presenting it
  unsigned long long bytes, writes, draws;
  int changed_cells;  // cells the terminal shows differently now
  int floor_bytes;    // the UTF-8 bytes of those cells, each once
  int repaint_bytes;  // what drawing the whole new screen afresh costs
};

// Starts the program on the terminal fd (of rows x cols, described by tc)
// and waits until it asks for its first key; the first present's cost is
// returned.
step start(int (*entry)(), const term::caps& tc, int fd, int rows, int cols);
// Gives the program one key and waits until it asks for the next.
step press(pc::backend::key k);
// Whether the program is still running (it has not ended by itself).
bool running();
// Ends the program (its key read throws) and joins its thread.
void stop();

// The renderer's state, for a look at its counters.
const term::screen& screen();

// How often the program has asked for the scrollback to be erased.
int scrollback_erasures();

inline pc::backend::key plain(int code) { return {code, false, false}; }
inline pc::backend::key ext(int scan) { return {scan, true, false}; }

}  // namespace driven
