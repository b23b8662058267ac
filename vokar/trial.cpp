// The trial election: the names of its files beside the real election's,
// and its mark on the screens.
#include "cp866.h"
#include "tty.h"
#include "vokar.h"

namespace app {

// The flag is read at every call, so a change of trial_election between two calls would mix the
// two elections' files.
const char* count_file_name() { return trial_election ? "vokar.trial" : "vokar.sav"; }
const char* written_file_name() { return trial_election ? "vokar.trial.tmp" : "vokar.sav.tmp"; }
const char* ended_stem() { return trial_election ? "vokar.trial.old" : "vokar.old"; }
const char* damaged_stem() { return trial_election ? "vokar.trial.bad" : "vokar.bad"; }
const char* report_file_name() { return trial_election ? "vokar.trial.rep" : "vokar.rep"; }

namespace {
constexpr const char* mark = " ПРОБА "_866;
static_assert(cp866::length(mark) == trial_mark_width);
}  // namespace

void paint_trial_mark(short page, short row, short col) {
  if (!trial_election) return;
  pg_string(page, row, col, mark);
  // The last column is inclusive: from column 73, seven cells end at 73 + 7 - 1 = 79.
  pg_kvdrta(page, row, row, col, static_cast<short>(col + trial_mark_width - 1), colour::blink, colour::red,
            colour::yellow);
}

void paint_trial_mark_where_free(short row, short col) {
  if (!trial_election) return;
  for (int i = 0; i < trial_mark_width; ++i) {
    int c = pg_char(0, row, static_cast<short>(col + i));
    // One foreign character leaves the whole mark unpainted. The cast matters where char is
    // signed: the mark's Cyrillic bytes, above 127, would turn negative and not match a cell code
    // from 0 to 255.
    if (c != ' ' && c != static_cast<unsigned char>(mark[i])) return;
  }
  paint_trial_mark(0, row, col);
}

void paint_trial_marks_of_message() {
  paint_trial_mark(0, message_mark_rows[0], 36);
  paint_trial_mark(0, message_mark_rows[1], 36);
}

}  // namespace app
