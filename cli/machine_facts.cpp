// The log's facts about a machine, its count's state, and a directory's count files.
#include "machine_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cp866.h"
#include "record.h"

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

void begin_log_facts(log_facts& facts, long long head_line) {
  facts = log_facts{};
  facts.head_line = head_line;
}

void add_log_line(log_facts& facts, const char* line, int length) {
  ++facts.number;
  if (facts.number == 1) {
    app::sha256_hex(line, static_cast<std::size_t>(length), facts.first_line);
    copy_field(line, length, "time", facts.first_time);
  }
  if (facts.head_line < 0) return;
  if (facts.number <= facts.head_line) {
    if (field_is(line, length, "event", "count_empty")) facts.last_cast_time[0] = 0;
    else if (field_is(line, length, "event", "ballot_cast")) copy_field(line, length, "time", facts.last_cast_time);
    return;
  }
  // Between the count's last save and the exit that ended it, only reports
  // are made; anything else changed the count after that save.
  if (facts.after_head_seen) return;
  if (field_is(line, length, "event", "report")) return;
  facts.after_head_seen = true;
  facts.exit_after_head = field_is(line, length, "event", "exit") &&
                          (field_is(line, length, "by", "menu") || field_is(line, length, "by", "esc"));
}

bool read_log_facts(const char* name, long long head_line, log_facts& facts) {
  begin_log_facts(facts, head_line);
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  static char chunk[65536];
  static char line[4096];
  int length = 0;
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        add_log_line(facts, line, length);
        length = 0;
      } else if (length < static_cast<int>(sizeof line)) {
        line[length++] = chunk[i];  // no line of the program's is longer
      }
    }
  }
  ::close(fd);
  if (length > 0) add_log_line(facts, line, length);
  facts.read = true;
  return true;
}

sameness same_machine(const char* head_a, const char* first_line_a, const char* head_b, const char* first_line_b) {
  if (head_a[0] != 0 && std::strcmp(head_a, head_b) == 0) return sameness::log_head;
  if (first_line_a[0] != 0 && std::strcmp(first_line_a, first_line_b) == 0) return sameness::first_start;
  return sameness::none;
}

// ---- The state a count was left in -------------------------------------------------

count_state state_of(app::machine_state state, const char* file_name, const log_facts& facts) {
  if (state == app::machine_state::booth) return count_state::booth;
  if (state == app::machine_state::locked) return count_state::locked;
  if (std::strcmp(base_name(file_name), "vokar.sav") == 0) return count_state::menu;
  bool ended = facts.read && facts.head_line >= 0 ? facts.exit_after_head : ended_count_name(base_name(file_name));
  return ended ? count_state::ended : count_state::menu;
}

const char* state_key(count_state state) {
  constexpr const char* keys[] = {"ended", "locked", "menu", "booth"};
  return keys[static_cast<int>(state)];
}

const char* state_text(count_state state) {
  constexpr const char* texts[] = {"итоги закрыты"_866, "итоги не закрыты: заперто"_866,
                                   "итоги не закрыты: в меню"_866, "итоги не закрыты: избиратель в кабине"_866};
  return texts[static_cast<int>(state)];
}

// ---- The count files of a directory -------------------------------------------------

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool ended_count_name(const char* name) {
  if (std::strncmp(name, "vokar.old", 9) != 0) return false;
  const char* digits = name + 9;
  if (digits[0] == 0) return true;
  if (digits[0] < '2' || digits[0] > '9') return false;
  if (digits[1] == 0) return true;
  return digits[1] >= '0' && digits[1] <= '9' && digits[2] == 0;
}

void find_counts(int dir_fd, directory_counts& found) {
  found.count = 0;
  for (int i = 0; i < max_counts_in_directory; ++i) {
    char name[16];
    if (i == 0) std::snprintf(name, sizeof name, "vokar.sav");
    else if (i == 1) std::snprintf(name, sizeof name, "vokar.old");
    else std::snprintf(name, sizeof name, "vokar.old%d", i);
    struct stat st{};
    if (::fstatat(dir_fd, name, &st, 0) != 0 && errno == ENOENT) continue;
    std::memcpy(found.names[found.count++], name, sizeof name);
  }
}

}  // namespace cli
