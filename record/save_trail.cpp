// Whether the log shows a save after the one that wrote a count file: the
// lines after the line the file records, read in order. A pure rule over
// the lines' events, so that the start and `vokar verify` judge alike.
//
// Every save follows the line it records as the log's head (ballot_defined,
// booth_opened, ballot_cast, wrong_code, unlock), and each line after it in
// the same run of the program is written once that save is over. A save
// that fails is followed by save_failed (the first of a row; those after it
// go unlogged until save_recovered follows the first that succeeds). So such
// a line with a line of its own run after it, not save_failed, and saves not
// failing, was saved. Only a run's last line is not known to be: its save
// may have been cut by the power or a kill, the one ballot a crash leaves
// unsaved. Nor is the line before lines lost (log_gap).
#include "log_chain.h"

#include <cstring>

namespace record {

namespace {

// The lines a save follows.
constexpr const char* saved_after[] = {"ballot_defined", "booth_opened", "ballot_cast", "wrong_code", "unlock"};

bool is(const char* event, int length, const char* name) {
  return event != nullptr && static_cast<std::size_t>(length) == std::strlen(name) &&
         std::strncmp(event, name, static_cast<std::size_t>(length)) == 0;
}

bool a_save_follows(const char* event, int length) {
  for (const char* kind : saved_after)
    if (is(event, length, kind)) return true;
  return false;
}

void shown_saved(save_trail& t, long long line) {
  t.saved = line;
  std::memcpy(t.saved_event, t.last_event, sizeof t.saved_event);
}

}  // namespace

void trail_line(save_trail& t, long long line, const char* event, int event_length) {
  if (t.saved != 0) return;
  const bool run_begins = is(event, event_length, "start");
  const bool failed = is(event, event_length, "save_failed");
  // Lines were lost before it: the line before may have had its save_failed
  // among them. (A failure whose line was lost is logged again at the next.)
  const bool gap = is(event, event_length, "log_gap");
  const bool recovered = is(event, event_length, "save_recovered");
  // The line awaiting its save is the line before.
  if (t.awaiting != 0 && event != nullptr && !run_begins && !failed && !gap && (recovered || !t.failing)) {
    shown_saved(t, t.awaiting);
    return;
  }
  // save_recovered follows the line its save recorded, whatever that line is.
  if (recovered && t.last_line != 0) {
    shown_saved(t, t.last_line);
    return;
  }
  if (failed) t.failing = true;
  if (recovered || run_begins) t.failing = false;
  t.awaiting = a_save_follows(event, event_length) ? line : 0;
  t.last_line = line;
  int kept = event == nullptr ? 0 : event_length < static_cast<int>(sizeof t.last_event) ? event_length
                                                                                            : static_cast<int>(sizeof t.last_event) - 1;
  if (kept > 0) std::memcpy(t.last_event, event, static_cast<std::size_t>(kept));
  t.last_event[kept] = 0;
}

}  // namespace record
