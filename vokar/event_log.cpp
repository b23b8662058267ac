// The event log: vokar.log, one JSON object a line in UTF-8, appended to and
// never rewritten. Every line carries its sequence number, the time, the
// event's name, its own fields and the SHA-256 of the line before it, so
// that a line changed, removed or put in breaks the chain. Nothing of a
// ballot is ever written here: no mark, no total, no code typed.
//
// A line is written before what it records is shown as done; the lines are
// put on the disk by the count's save, which syncs the log before it writes
// vokar.sav and records the last line's hash there (log_sync).

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "cp866.h"
#include "journal.h"
#include "pc.h"
#include "record.h"

namespace app {

namespace {

constexpr const char* log_file = "vokar.log";

// ---- The log's own state ------------------------------------------------------

int& log_fd = power_on.log_fd;
long long& next_seq = power_on.next_seq;
digest_hex& head = power_on.log_head;          // of the last line in the file; "" for none
bool& needs_line_end = power_on.needs_line_end;  // the file ends in a part of a line
bool& unsynced = power_on.unsynced;              // lines written since the last sync
// Events that could not be written, since when; the first line written
// afterwards records the gap.
int& lost = power_on.lost;
char (&lost_since)[40] = power_on.lost_since;
bool& failing = power_on.log_failing;
// Lines written since the log was last found at its name, and when the
// first of them was: lost with the file if it has gone meanwhile.
int& unchecked = power_on.log_unchecked;
char (&unchecked_since)[40] = power_on.log_unchecked_since;

// Lines held in memory until the log may be opened (hold_log_lines), with
// the chain as it stood before them, should they not reach the file. The
// work beside the keys may open the log and write them: held_lock guards
// `holding` and what it holds, and log_fd while lines are held.
constexpr int held_size = 8192;
char held[held_size];
int& held_len = power_on.held_len;
int& held_lines = power_on.held_lines;
bool& holding = power_on.log_holding;
int& opened_beside = power_on.log_opened_beside;
digest_hex& head_before_held = power_on.head_before_held;
long long& seq_before_held = power_on.seq_before_held;
bool& line_end_before_held = power_on.line_end_before_held;
pthread_mutex_t held_lock = PTHREAD_MUTEX_INITIALIZER;

struct held_guard {
  held_guard() { pthread_mutex_lock(&held_lock); }
  ~held_guard() { pthread_mutex_unlock(&held_lock); }
  held_guard(const held_guard&) = delete;
  held_guard& operator=(const held_guard&) = delete;
};

bool still_holding() {
  held_guard guard;
  return holding;
}

// The line being made, and the same fields for the journal.
constexpr int line_size = 2048;
char line[line_size];
int line_len;
bool line_overflow;

// ---- Making a line ------------------------------------------------------------

// Room is kept for "prev" and the line end (reserve); past it the line is
// not written at all rather than cut.
void add(const char* bytes, int length, int reserve = 96) {
  if (line_len + length >= line_size - reserve) {
    line_overflow = true;
    return;
  }
  std::memcpy(line + line_len, bytes, static_cast<std::size_t>(length));
  line_len += length;
}

void add_text(const char* text, int reserve = 96) { add(text, static_cast<int>(std::strlen(text)), reserve); }

// A JSON string's body: quotes, backslashes and control characters escaped.
void add_escaped(const char* utf8, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char esc[8];
    if (c == '"' || c == '\\') {
      esc[0] = '\\';
      esc[1] = static_cast<char>(c);
      add(esc, 2);
    } else if (c < 32) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      add(esc, 6);
    } else {
      add(utf8 + i, 1);
    }
  }
}

void add_key(const char* key) {
  add_text(",\"");
  add_text(key);
  add_text("\":");
  journal_field(key);
}

// RFC 3339, local time with its offset from UTC: 2026-12-24T17:53:15+03:00.
void time_now(char (&out)[40]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32], zone[8];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // +0300
  std::snprintf(out, sizeof out, "%s%.3s:%.2s", stamp, zone, zone + 3);
}

// ---- Writing ------------------------------------------------------------------

bool open_if_needed() {
  if (log_fd < 0) log_fd = pc::open_log(log_file, 0600);
  return log_fd >= 0;
}

bool hold_line(const char* bytes, int length) {
  int end = needs_line_end ? 1 : 0;
  if (held_len + end + length > held_size) return false;
  if (needs_line_end) held[held_len++] = '\n';
  needs_line_end = false;
  std::memcpy(held + held_len, bytes, static_cast<std::size_t>(length));
  held_len += length;
  ++held_lines;
  return true;
}

bool write_line(const char* bytes, int length) {
  {
    held_guard guard;
    if (holding && hold_line(bytes, length)) return true;
  }
  if (still_holding()) {  // too many to hold: the file is needed now
    pc::finish_beside_keys();
    release_log_lines();
  }
  if (!open_if_needed()) return false;
  if (needs_line_end) {
    // The part of a line the file ends in becomes a line of its own, and
    // breaks the chain there, where a reader sees it.
    if (!pc::append_to_log(log_fd, "\n", 1)) return false;
    needs_line_end = false;
  }
  return pc::append_to_log(log_fd, bytes, static_cast<std::size_t>(length));
}

void start_line(const char* event) {
  line_len = 0;
  line_overflow = false;
  journal_begin(event);
  char time[40];
  time_now(time);
  char start[128];
  add(start, std::snprintf(start, sizeof start, "{\"seq\":%lld,\"time\":\"%s\",\"event\":\"%s\"", next_seq, time,
                           event));
  journal_value_number(next_seq);  // the journal's VOKAR_SEQ
  if (trial_election) log_flag("trial", true);  // a real election's lines are as they always were
}

void finish_and_write();

// The gap left by events that could not be written, as a line of its own
// before the first event that can be.
void write_gap() {
  char since[40];
  std::memcpy(since, lost_since, sizeof since);
  int count = lost;
  start_line("log_gap");
  log_number("lost", count);
  log_text("since", since);
  finish_and_write();
  journal_end();
  if (!failing) lost = 0;
  else lost = count;  // still failing: the event that follows joins the gap
}

void finish_and_write() {
  add_text(",\"prev\":\"", 2);
  add_text(head[0] != 0 ? head : "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 2);
  add_text("\"}", 2);
  int length = line_len;
  line[length] = '\n';
  if (!line_overflow && write_line(line, length + 1)) {
    sha256_hex(line, static_cast<std::size_t>(length), head);
    ++next_seq;
    unsynced = true;
    if (unchecked++ == 0) time_now(unchecked_since);
    if (failing) clear_note(note::log_failing);
    failing = false;
    return;
  }
  if (lost++ == 0) time_now(lost_since);
  failing = true;
  set_note(note::log_failing, note_look::alarm, "ЖУРНАЛ НЕ ПИШЕТСЯ"_866);
  pc::close_log(log_fd);  // opened again for the next line: the disk may be back, or the file
  log_fd = -1;
}

}  // namespace

// ---- The events' routines -----------------------------------------------------

void log_begin(const char* event) {
  if (lost > 0) write_gap();
  start_line(event);
}

void log_number(const char* key, long long value) {
  add_key(key);
  char text[24];
  int length = std::snprintf(text, sizeof text, "%lld", value);
  add(text, length);
  journal_value(text, length);
}

void log_flag(const char* key, bool value) {
  add_key(key);
  add_text(value ? "true" : "false");
  journal_value(value ? "true" : "false", value ? 4 : 5);
}

void log_null(const char* key) {
  add_key(key);
  add_text("null");
  journal_value("", 0);
}

void log_text(const char* key, const char* utf8) {
  add_key(key);
  add_text("\"");
  int length = static_cast<int>(std::strlen(utf8));
  add_escaped(utf8, length);
  add_text("\"");
  journal_value(utf8, length);
}

void log_text_866(const char* key, const char* cp866_text) {
  char utf8[3 * 256 + 1];
  int o = 0;
  for (int i = 0; cp866_text[i] != 0 && i < 256; ++i) {
    const cp866::encoded& g = cp866::utf8_glyph.of[static_cast<unsigned char>(cp866_text[i])];
    std::memcpy(utf8 + o, g.bytes, static_cast<std::size_t>(g.length));
    o += g.length;
  }
  utf8[o] = 0;
  log_text(key, utf8);
}

void log_numbers(const char* key, const short* values, int count) {
  add_key(key);
  add_text("[");
  char text[8 * max_candidates];
  int t = 0;
  for (int i = 0; i < count; ++i) {
    char one[8];
    int length = std::snprintf(one, sizeof one, "%s%d", i > 0 ? "," : "", values[i]);
    add(one, length);
    std::memcpy(text + t, one, static_cast<std::size_t>(length));
    t += length;
  }
  add_text("]");
  journal_value(text, t);
}

void log_end() {
  finish_and_write();
  journal_end();
}

namespace {

// A log deleted or replaced since the last look: the lines written since
// then count as lost, and a new file at the name begins with the gap, so
// that nothing is appended unsaid to what someone else put there.
void take_up_a_new_file() {
  set_note(note::log_replaced, note_look::alarm, "Журнал удалён или"_866, "заменён в работе"_866);
  pc::close_log(log_fd);
  log_fd = -1;
  if (lost == 0) std::memcpy(lost_since, unchecked_since, sizeof lost_since);
  lost += unchecked;
  unchecked = 0;
  write_gap();
}

}  // namespace

bool log_sync() {
  if (still_holding()) {
    pc::finish_beside_keys();  // the log may be being opened there
    release_log_lines();
  }
  if (log_fd >= 0 && !pc::log_still_at(log_fd, log_file)) take_up_a_new_file();
  if (!unsynced || log_fd < 0) return true;
  bool synced = pc::sync_log(log_fd);
  if (synced) {
    unsynced = false;
    unchecked = 0;
  } else {
    failing = true;
    set_note(note::log_failing, note_look::alarm, "ЖУРНАЛ НЕ ПИШЕТСЯ"_866);
  }
  return synced;
}

bool log_failing() { return failing; }

const char* log_head() { return head; }

void continue_log(const char* last_line_hash, long long last_seq, bool ends_in_part_of_a_line) {
  std::snprintf(head, sizeof head, "%s", last_line_hash);
  next_seq = last_seq + 1;
  needs_line_end = ends_in_part_of_a_line;
}

void reset_event_log() {
  pc::finish_beside_keys();
  pc::close_log(log_fd);
  pc::close_log(opened_beside);
  log_fd = opened_beside = -1;
  holding = false;
  held_len = held_lines = 0;
  next_seq = 1;
  head[0] = 0;
  needs_line_end = unsynced = failing = false;
  lost = unchecked = 0;
}

void hold_log_lines() {
  held_guard guard;
  if (holding) return;
  holding = true;
  held_len = held_lines = 0;
  std::memcpy(head_before_held, head, sizeof head);
  seq_before_held = next_seq;
  line_end_before_held = needs_line_end;
}

void open_log_beside_keys() {
  held_guard guard;
  if (!holding || log_fd >= 0 || opened_beside >= 0) return;
  opened_beside = pc::open_log(log_file, 0600);
  if (opened_beside < 0) return;
  // The held lines written here too, so that no write of the program's own
  // waits for a file just made; a failure is the program's to handle.
  if (held_len > 0 && !pc::append_to_log(opened_beside, held, static_cast<std::size_t>(held_len))) return;
  log_fd = opened_beside;
  opened_beside = -1;
  held_len = held_lines = 0;
  holding = false;
}

void release_log_lines() {
  held_guard guard;
  if (!holding) return;
  holding = false;
  if (log_fd < 0) {
    log_fd = opened_beside;
    opened_beside = -1;
  }
  if (held_len == 0) return;
  if (open_if_needed() && pc::append_to_log(log_fd, held, static_cast<std::size_t>(held_len))) {
    held_len = held_lines = 0;
    return;
  }
  // None of them is in the file: the chain goes on from the line before
  // them, and the next line written records them as lost.
  std::memcpy(head, head_before_held, sizeof head);
  next_seq = seq_before_held;
  needs_line_end = line_end_before_held;
  unsynced = false;
  if (lost == 0) time_now(lost_since);
  lost += held_lines;
  held_len = held_lines = 0;
  failing = true;
  set_note(note::log_failing, note_look::alarm, "ЖУРНАЛ НЕ ПИШЕТСЯ"_866);
  pc::close_log(log_fd);
  log_fd = -1;
}

}  // namespace app
