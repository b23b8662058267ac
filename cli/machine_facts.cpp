// The log's facts about a machine, its count's state, and a directory's count files.
#include "machine_facts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "language.h"
#include "digests.h"
#include "log_chain.h"
#include "pc.h"

namespace cli {

// ---- The log beside a count file ----------------------------------------------------

namespace {

// The value of a text field in a line of the log ("event", "time", "by"),
// or nullptr; its length in n.
const char* field(const char* line, int length, const char* key, int& n) {
  char pattern[24];
  int p = std::snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(length), pattern, static_cast<std::size_t>(p)));
  if (at == nullptr) return nullptr;
  at += p;
  const char* end = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(line + length - at)));
  if (end == nullptr) return nullptr;
  n = static_cast<int>(end - at);
  return at;
}

bool field_is(const char* line, int length, const char* key, const char* value) {
  int n = 0;
  const char* at = field(line, length, key, n);
  return at != nullptr && n == static_cast<int>(std::strlen(value)) && std::memcmp(at, value, static_cast<std::size_t>(n)) == 0;
}

void copy_field(const char* line, int length, const char* key, char (&into)[40]) {
  int n = 0;
  const char* at = field(line, length, key, n);
  if (at == nullptr || n >= static_cast<int>(sizeof into)) n = 0;
  if (n > 0) std::memcpy(into, at, static_cast<std::size_t>(n));
  into[n] = 0;
}

}  // namespace

void begin_log_facts(log_facts& facts, const char* recorded_head, bool trial) {
  facts = log_facts{};
  facts.trial = trial;
  facts.recorded_head = recorded_head;
  facts.head_found = recorded_head != nullptr && recorded_head[0] == 0;  // saved before any line
}

void add_log_line(log_facts& facts, const char* line, int length) {
  ++facts.number;
  record::digest_hex hash;
  record::sha256_hex(line, static_cast<std::size_t>(length), hash);
  if (facts.number == 1) {
    std::memcpy(facts.first_line, hash, sizeof facts.first_line);
    copy_field(line, length, "time", facts.first_time);
  }
  if (facts.recorded_head == nullptr) return;
  if (record::trial_line(line, length) != facts.trial) return;  // the other election's
  if (!facts.head_found) {
    if (field_is(line, length, "event", "count_empty")) facts.first_cast_time[0] = facts.last_cast_time[0] = 0;
    else if (field_is(line, length, "event", "ballot_cast")) {
      copy_field(line, length, "time", facts.last_cast_time);
      if (facts.first_cast_time[0] == 0) copy_field(line, length, "time", facts.first_cast_time);
    }
    facts.head_found = std::strcmp(hash, facts.recorded_head) == 0;
    return;
  }
  // Between the count's last save and the exit that ended it, only what
  // saves nothing: a report, a definition refused, and a restart's lines,
  // which take the count as the file holds it; anything else changed the
  // count after that save, or may have (lines lost to a full disk). A cast
  // that is a run's last line, a new run after it, is the one ballot a
  // power cut leaves unsaved: the file never held it.
  if (facts.after_head_seen) return;
  const bool run_begins = field_is(line, length, "event", "start");
  if (facts.cut_cast_pending) {
    facts.cut_cast_pending = false;
    if (!run_begins) {
      facts.after_head_seen = true;
      return;
    }
  }
  constexpr const char* saving_nothing[] = {"report",       "ballot_refused",   "count_restored",
                                            "log_break",    "cast_not_counted", "ballot_interrupted"};
  if (run_begins) return;
  for (const char* event : saving_nothing)
    if (field_is(line, length, "event", event)) return;
  // So is an end by a signal or a failure, which keeps the file as it is,
  // when a new run follows it.
  const bool exit_item_or_esc = field_is(line, length, "event", "exit") &&
                                (field_is(line, length, "by", "menu") || field_is(line, length, "by", "esc"));
  if (field_is(line, length, "event", "ballot_cast") || (field_is(line, length, "event", "exit") && !exit_item_or_esc)) {
    facts.cut_cast_pending = true;
    return;
  }
  facts.after_head_seen = true;
  facts.exit_after_head = exit_item_or_esc;
}

void end_log_facts(log_facts& facts) {
  if (!facts.head_found) facts.first_cast_time[0] = facts.last_cast_time[0] = 0;
}

bool read_log_facts(const char* name, const char* recorded_head, log_facts& facts, bool trial) {
  begin_log_facts(facts, recorded_head, trial);
  int fd = pc::open_to_read(name);
  if (fd < 0) return false;
  static char chunk[65536];
  static char line[4096];  // no line of the program's is longer
  int length = 0;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) {
      pc::close_raw(fd);
      return false;
    }
    if (got == 0) break;
    for (int i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        add_log_line(facts, line, length);
        length = 0;
      } else if (length < static_cast<int>(sizeof line)) {
        line[length++] = chunk[i];
      }
    }
  }
  pc::close_raw(fd);
  if (length > 0) add_log_line(facts, line, length);
  end_log_facts(facts);
  facts.read = true;
  return true;
}

sameness same_machine(const char* head_a, const char* first_line_a, const char* head_b, const char* first_line_b) {
  if (head_a[0] != 0 && std::strcmp(head_a, head_b) == 0) return sameness::log_head;
  if (first_line_a[0] != 0 && std::strcmp(first_line_a, first_line_b) == 0) return sameness::first_start;
  return sameness::none;
}

// ---- The state a count was left in -------------------------------------------------

count_state state_of(record::machine_state state, const char* file_name, const log_facts& facts) {
  if (state == record::machine_state::booth) return count_state::booth;
  if (state == record::machine_state::locked) return count_state::locked;
  if (std::strcmp(base_name(file_name), "vokar.sav") == 0 || std::strcmp(base_name(file_name), "vokar.trial") == 0)
    return count_state::menu;
  bool ended = facts.read && facts.head_found ? facts.exit_after_head : ended_count_name(base_name(file_name));
  return ended ? count_state::ended : count_state::menu;
}

const char* state_key(count_state state) {
  constexpr const char* keys[] = {"ended", "locked", "menu", "booth"};
  return keys[static_cast<int>(state)];
}

namespace {
constexpr const char* state_texts[] = {lang::N_("count ended"), lang::N_("count not ended: locked"),
                                       lang::N_("count not ended: in the menu"),
                                       lang::N_("count not ended: a voter in the booth")};
}

const char* state_text(count_state state) { return lang::tr866(state_texts[static_cast<int>(state)]); }

const char* state_text_in_russian(count_state state) {
  return lang::russian_of(state_texts[static_cast<int>(state)], "CP866");
}

// ---- The count files of a directory -------------------------------------------------

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool ended_count_name(const char* name) {
  const char* digits;
  if (std::strncmp(name, "vokar.trial.old", 15) == 0) digits = name + 15;  // as vokar.old...
  else if (std::strncmp(name, "vokar.old", 9) == 0) digits = name + 9;
  else return false;
  if (digits[0] == 0) return true;
  // old2 to old9, then old10 to old99: never a leading zero, never old1
  if (digits[1] == 0) return digits[0] >= '2' && digits[0] <= '9';
  return digits[0] >= '1' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' && digits[2] == 0;
}

namespace {

// The place of a count's name among a directory's counts: 0 the count under
// way, 1 the first ended, 2 to 99 those ended after; -1 for another name.
struct count_places {
  const char* under_way;
  const char* ended;
  bool at[max_counts_in_directory];
};

int place_of(const char* name, const count_places& places) {
  if (std::strcmp(name, places.under_way) == 0) return 0;
  std::size_t length = std::strlen(places.ended);
  if (std::strncmp(name, places.ended, length) != 0) return -1;
  const char* digits = name + length;
  if (digits[0] == 0) return 1;
  if (digits[0] < '1' || digits[0] > '9') return -1;
  int n = digits[0] - '0';
  if (digits[1] != 0) {
    if (digits[1] < '0' || digits[1] > '9' || digits[2] != 0) return -1;
    n = 10 * n + digits[1] - '0';
  }
  return n >= 2 ? n : -1;
}

void note_place(const char* name, void* context) {
  auto& places = *static_cast<count_places*>(context);
  if (int at = place_of(name, places); at >= 0) places.at[at] = true;
}

}  // namespace

bool find_counts(const char* directory, directory_counts& found, bool trial) {
  found.count = 0;
  std::size_t length = std::strlen(directory);
  const char* slash = length > 0 && directory[length - 1] == '/' ? "" : "/";
  count_places places{trial ? "vokar.trial" : "vokar.sav", trial ? "vokar.trial.old" : "vokar.old", {}};
  // One read of the directory; where it cannot be listed, each name is looked for.
  bool listed = pc::each_name(note_place, &places, directory);
  for (int i = 0; i < max_counts_in_directory; ++i) {
    char name[24], path[PATH_MAX];
    if (i == 0) std::snprintf(name, sizeof name, "%s", places.under_way);
    else if (i == 1) std::snprintf(name, sizeof name, "%s", places.ended);
    else std::snprintf(name, sizeof name, "%s%d", places.ended, i);
    if (std::snprintf(path, sizeof path, "%s%s%s", directory, slash, name) >= static_cast<int>(sizeof path)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (listed ? places.at[i] : pc::exists(path)) std::memcpy(found.names[found.count++], name, sizeof name);
  }
  return true;
}

}  // namespace cli
