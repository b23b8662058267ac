// The program as freshly loaded, for a run after another in one process.
// Apart from the store, so that what uses only the store (the benchmarks'
// ballot) links without the notes, the log and the screen library.
#include "record.h"
#include "tty.h"
#include "vokar.h"

namespace app {

void fresh_program() {
  reset_event_log();
  reset_power_on_state();
  forget_speech();
  pg_ready = 0;
}

}  // namespace app
