// The count on disk: vokar.sav, the store as record/count_file.h composes
// and parses it, saved whole after the log's sync, restored at start, moved
// aside when damaged and ended at the exit.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "language.h"
#include "pc.h"
#include "record.h"
#include "vokar.h"

namespace app {

namespace {

// Held by the program that keeps the count of this directory, for its life.
constexpr const char* lock_file = "vokar.lock";
// Ended counts are kept as vokar.old, vokar.old2... and never replaced.
constexpr int most_ended = 99;

void numbered_name(const char* stem, int i, char* into, int size) {
  if (i == 1) std::snprintf(into, static_cast<size_t>(size), "%s", stem);
  else std::snprintf(into, static_cast<size_t>(size), "%s%d", stem, i);
}

void ended_name(int i, char* into, int size) { numbered_name(ended_stem(), i, into, size); }

// Which of those names this is: 0 for none of them.
int ended_number(const char* name) {
  const char* stem = ended_stem();
  const int stem_length = static_cast<int>(std::strlen(stem));
  if (std::strncmp(name, stem, static_cast<size_t>(stem_length)) != 0) return 0;
  const char* digits = name + stem_length;
  if (digits[0] == 0) return 1;
  if (digits[0] < '1' || digits[0] > '9') return 0;
  int number = 0;
  for (; *digits >= '0' && *digits <= '9' && number <= most_ended; ++digits) number = number * 10 + (*digits - '0');
  return *digits == 0 && number >= 2 && number <= most_ended ? number : 0;
}

// A count file moved to the first free name of stem, stem2, ...; false
// when it is not there (errno ENOENT) or cannot be moved.
bool move_to_free_name(const char* name, const char* stem, char* moved_as, int size) {
  for (int i = 1; i <= most_ended; ++i) {
    char to[24];
    numbered_name(stem, i, to, sizeof to);
    if (pc::rename(name, to, true)) {
      if (moved_as != nullptr) std::snprintf(moved_as, static_cast<size_t>(size), "%s", to);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A store that a file was read into, taken only when the whole file is good.
count_record scratch;
// The store as a count file holds it, composed for a save.
count_record composed;

// Text of the file, line ends as '\n' (13 10 on the disk).
constexpr int text_size = record::count_text_size;
char text[text_size];
int text_len;

bool& count_blocked = power_on.count_blocked;

bool refuse(count_fault why, int line) {
  count_fault_found = why;
  count_fault_line = line;
  return false;
}

bool parse(const char* s, int len, count_record& r) {
  record::count_error e{};
  if (record::parse_count(s, len, r, e)) return true;
  return refuse(e.fault, e.line);
}

}  // namespace

namespace {

char (&damaged_kept_as)[24] = power_on.damaged_kept_as;

// Moves a damaged count file to the first free name of vokar.bad, vokar.bad2...
bool keep_damaged(const char* name) {
  return move_to_free_name(name, damaged_stem(), damaged_kept_as, sizeof damaged_kept_as);
}


// Saves that failed in a row: the first is logged (again at the next
// failure while its line could not be written: the log must show a failing
// save for an earlier count to be told from the latest), and the first
// that succeeds after them.
int& failed_saves = power_on.failed_saves;
bool& failure_on_record = power_on.failure_on_record;

void note_save(bool saved) {
  save_failed = !saved;
  if (!saved && (failed_saves++ == 0 || !failure_on_record)) {
    log_begin("save_failed");
    log_end();
    failure_on_record = !log_failing();
  }
  if (saved && failed_saves > 0) {
    log_begin("save_recovered");
    log_number("failed_saves", failed_saves);
    log_end();
    failed_saves = 0;
  failure_on_record = false;
  }
}

// Whether a count file that reads well may still not be taken: on a
// machine with a key only a file it signed is; without one, a signature
// that does not hold for the file's own key is refused too.
bool signature_refuses(const count_record& r) {
  if (have_machine_key())
    return r.signature != signature_check::holds || std::strcmp(r.public_key, machine_public_key()) != 0;
  return r.signature == signature_check::fails;
}

char (&restored_head)[65] = power_on.restored_head;
bool& head_restored = power_on.head_restored;

enum class count_read { good, damaged, absent, unreadable };
int read_errno;  // why a file was unreadable

// Only a file whose bytes were read whole and found wrong is damaged; one
// that could not be read may be good, and is left alone.
count_read read_count_file(const char* name, count_record& r) {
  FILE* f = pc::fopen(name, "r");
  if (f == nullptr) {
    refuse(count_fault::unreadable, 0);
    // Not a file (a directory, a device, a pipe), or a link to nothing.
    if (errno == EINVAL || errno == ELOOP) return count_read::damaged;
    if (errno != ENOENT) {
      read_errno = errno;
      return count_read::unreadable;
    }
    return pc::exists(name) ? count_read::damaged : count_read::absent;
  }
  int len = static_cast<int>(std::fread(text, 1, text_size, f));
  bool failed = std::ferror(f);
  read_errno = errno;
  pc::fclose(f);
  if (failed) {
    refuse(count_fault::unreadable, 0);
    return count_read::unreadable;
  }
  if (len >= text_size) {
    refuse(count_fault::too_large, 0);
    return count_read::damaged;
  }
  return parse(text, len, r) ? count_read::good : count_read::damaged;
}

// A count file that cannot be read, or not be put in its place, refuses the
// start: an empty count must not begin over one that may be good.
void say_unreadable(const char* name, const char* renamed_to) {
  if (renamed_to != nullptr)
    std::fprintf(stderr, lang::tr("vokar: %s cannot be renamed to %s: %s; not starting, nothing moved.\n"), name,
                 renamed_to, std::strerror(read_errno));
  else
    std::fprintf(stderr, lang::tr("vokar: %s cannot be read: %s; not starting, nothing moved.\n"), name,
                 std::strerror(read_errno));
}

// A fresh start says so when an earlier count was ended, so that an exit
// by mistake is seen at once: the latest of them and its voters.
void note_previous_count() {
  int latest = 0;
  pc::each_name([](const char* entry, void* context) {
    int number = ended_number(entry);
    int& highest = *static_cast<int*>(context);
    if (number > highest) highest = number;
  }, &latest);
  if (latest == 0) return;
  char name[24];
  ended_name(latest, name, sizeof name);
  char voters[note_width + 1], named[sizeof name + 1];  // set_note cuts what is beyond note_width
  bool readable = read_count_file(name, scratch) == count_read::good;
  std::snprintf(named, sizeof named, readable ? "%s," : "%s", name);
  if (readable) std::snprintf(voters, sizeof voters, "%d голосовавших"_866, scratch.ballot.totals.nvokar);
  set_note(note::count_at_start, note_look::warning, "Предыдущие итоги:"_866, named,
           readable ? voters : "(не читается)"_866);
}

}  // namespace


void ballot_fingerprint(digest_hex& hex) { fingerprint_of(store.definition, hex); }

bool read_count(const char* name, count_record& r) {
  count_fault_found = count_fault::none;
  count_fault_line = 0;
  return read_count_file(name, r) == count_read::good;
}

const char* restored_log_head() { return head_restored ? restored_head : nullptr; }

const char* damaged_count_kept_as() { return count_blocked ? nullptr : damaged_kept_as; }

bool save_count() {
  // The log's lines so far on the disk before the count that records its head.
  log_sync();
  composed.format = 2;
  composed.ballot = store;
  composed.state = state;
  composed.wrong_codes = wrong_codes;
  composed.trial = trial_election;
  ballot_fingerprint(composed.fingerprint);
  std::snprintf(composed.log_head, sizeof composed.log_head, "%s", log_head());
  std::snprintf(composed.public_key, sizeof composed.public_key, "%s", machine_public_key());
  text_len = record::compose_count(composed, machine_secret_key(), text, text_size);
  bool written = !count_blocked && text_len >= 0;
  FILE* f = written ? pc::fopen(count_file_name(), "w", 0600) : nullptr;
  if (f == nullptr) written = false;
  else {
    written = std::fwrite(text, 1, static_cast<size_t>(text_len), f) == static_cast<size_t>(text_len);
    if (!written) pc::fabandon(f);
    else written = pc::fclose(f) == 0;
  }
  note_save(written);
  if (written) {
    voters_on_disk = nvokar;
    clear_note(note::not_saved);
    clear_note(note::booth_refused);  // the booth would open now
  } else {
    set_note(note::not_saved, note_look::alarm, "ИТОГИ НЕ СОХРАНЯЮТСЯ"_866);
  }
  return written;
}

restore_outcome restore_count() {
  count_blocked = false;
  save_failed = false;
  failed_saves = 0;
  refused_for_signature = false;
  refused_for_mode = false;
  head_restored = false;
  damaged_kept_as[0] = 0;
  state = machine_state::menu;
  wrong_codes = 0;
  voters_on_disk = 0;
  clear_note(note::count_at_start);
  const char* count_file = count_file_name();
  const char* written_file = written_file_name();
  const char* name = count_file;
  count_read got = read_count_file(name, scratch);
  if (got == count_read::absent) {
    // A whole save whose rename was lost (on a file system whose rename is
    // not atomic) stands beside the missing count: it is the count.
    name = written_file;
    got = read_count_file(name, scratch);
    if (got == count_read::absent) {
      note_previous_count();
      return restore_outcome::nothing;
    }
  }
  if (got == count_read::unreadable) {
    say_unreadable(name, nullptr);
    return restore_outcome::unreadable;
  }
  refused_for_signature = got == count_read::good && signature_refuses(scratch);
  // A trial's count is never a real election's, nor a real one a trial's.
  refused_for_mode = got == count_read::good && !refused_for_signature && scratch.trial != trial_election;
  // A good file that the log shows saved over since is not the count.
  if (got == count_read::good && !refused_for_signature && !refused_for_mode && scratch.format >= 2 &&
      log_shows_later_save(scratch.log_head)) {
    refuse_earlier_count(name);
    return restore_outcome::earlier;
  }
  if (got == count_read::good && !refused_for_signature && !refused_for_mode && name == written_file &&
      !pc::rename(written_file, count_file, true)) {
    read_errno = errno;
    say_unreadable(written_file, trial_election ? "vokar.trial" : "vokar.sav");
    return restore_outcome::unreadable;
  }
  if (got == count_read::good && !refused_for_signature && !refused_for_mode) {
    store = scratch.ballot;
    state = scratch.state;
    wrong_codes = scratch.wrong_codes;
    voters_on_disk = nvokar;
    head_restored = scratch.format >= 2;
    std::memcpy(restored_head, scratch.log_head, sizeof restored_head);
    char line[note_width + 1];
    std::snprintf(line, sizeof line, "Голосовавших: %d"_866, nvokar);
    set_note(note::count_at_start, note_look::alarm, "Итоги восстановлены"_866, line);
    return restore_outcome::taken;
  }
  char damaged[note_width + 1];
  std::snprintf(damaged, sizeof damaged, "%s испорчен,"_866, name);
  char other_mode[note_width + 1];
  std::snprintf(other_mode, sizeof other_mode, trial_election ? "%s не проба,"_866 : "%s - проба,"_866, name);
  const char* why = refused_for_signature ? "подпись не совпадает"_866 : refused_for_mode ? other_mode : damaged;
  const char* from_zero = "Итоги - с нуля."_866;
  if (keep_damaged(name)) {
    set_note(note::count_at_start, note_look::alarm, why, "сохранён как"_866, damaged_kept_as, from_zero);
  } else {
    count_blocked = true;
    set_note(note::count_at_start, note_look::alarm, why, "и НЕ убран!"_866, from_zero);
  }
  return restore_outcome::damaged;
}

bool hold_count() {
  int holder = pc::hold_lock(lock_file);
  if (holder == 0) return true;
  if (holder > 0)
    std::fprintf(stderr, lang::tr("vokar: another vokar (process %d) keeps the count here; not starting.\n"), holder);
  else if (holder == -1)
    std::fputs(lang::tr("vokar: another vokar keeps the count here; not starting.\n"), stderr);
  else
    std::fprintf(stderr, lang::tr("vokar: %s cannot be locked: %s; not starting.\n"), lock_file, std::strerror(errno));
  return false;
}

bool end_count() {
  if (count_blocked) return true;  // a damaged file is nobody's count to end
  return move_to_free_name(count_file_name(), ended_stem(), nullptr, 0) || errno == ENOENT;  // ENOENT: nothing counted
}

bool end_left_trial(char (&ended_as)[24]) {
  ended_as[0] = 0;
  constexpr const char* left = "vokar.trial";
  if (trial_election || !pc::exists(left)) return true;
  if (move_to_free_name(left, "vokar.trial.old", ended_as, sizeof ended_as)) return true;
  std::fprintf(stderr, lang::tr("vokar: the trial's count %s cannot be ended (renamed to vokar.trial.old): %s; not "
                                "starting.\n"),
               left, std::strerror(errno));
  return false;
}

}  // namespace app
