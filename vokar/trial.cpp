// The trial election: the names of its files beside the real election's,
// and its mark on the screens.
#include "cp866.h"
#include "tty.h"
#include "vokar.h"

namespace app {

const char* count_file_name() { return trial_election ? "vokar.trial" : "vokar.sav"; }
const char* written_file_name() { return trial_election ? "vokar.trial.tmp" : "vokar.sav.tmp"; }
const char* ended_stem() { return trial_election ? "vokar.trial.old" : "vokar.old"; }
const char* damaged_stem() { return trial_election ? "vokar.trial.bad" : "vokar.bad"; }
const char* report_file_name() { return trial_election ? "vokar.trial.rep" : "vokar.rep"; }

void paint_trial_mark(short page, short row, short col) {
  if (!trial_election) return;
  constexpr const char* mark = " ПРОБА "_866;
  static_assert(cp866::length(mark) == trial_mark_width);
  pg_string(page, row, col, mark);
  pg_kvdrta(page, row, row, col, static_cast<short>(col + trial_mark_width - 1), colour::blink, colour::red,
            colour::yellow);
}

}  // namespace app
