// A benchmark's working directory in /tmp, removed with all it holds when
// the run is ended by a signal (Ctrl+C, a timeout's SIGTERM, a closed
// terminal); a run that ends by itself removes it as it goes.
#pragma once

namespace bench {

// Up to four directories a run may hold at once; one it has removed frees
// its place.
void remove_on_ending_signal(const char* dir);

}  // namespace bench
